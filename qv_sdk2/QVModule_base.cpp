/*
 * Bridges a C host and a C++ module object: the host calls plain functions stored in a record, and
 * these find the object again and call its virtual methods. Open builds the pin table from the
 * host's pin count and the module's own descriptions, and pin events then go through that table.
 * The host runs the process function straight from the record, so a change must update both the
 * record and the stored reference. Events are handed to the host and come back through
 * HandleEvent. Closing deletes the object together with its record.
 */
#include "QVModule_base.h"

#include <cstring>
#include <new>

#include "qv_plugin.h"

namespace {

const char kSourceFile[] = "..\\qv_sdk2\\QVModule_base";

#define QV_FRAME_CHECK(condition, text) QvCheck((condition), kSourceFile, __LINE__, text)

// More pins than any host gives a module; a larger count is treated as this.
constexpr int32_t kMaxPins = 65536;

// The record keeps the object as a void pointer made from a QVModule_base pointer, so it has to be
// cast back to that same type.
QVModule_base* ObjectOf(QVModuleRecord* record) {
    return static_cast<QVModule_base*>(record->object);
}

intptr_t QV_CDECL RecordDispatcher(QVModuleRecord* record, int32_t opcode, int32_t index,
                                   int32_t value, void* ptr, float opt) {
    return ObjectOf(record)->Dispatch(opcode, index, value, ptr, opt);
}

void QV_CDECL RecordEvent(void* object, QvEvent* event) {
    if (event) static_cast<QVModule_base*>(object)->HandleEvent(event);
}

// Keeps the size reported by the plug-in between one function pointer and the whole 16-byte
// reference, so that the comparison in SetProcessEntry covers the entry and stays inside the
// struct. With 4-byte pointers, 2 becomes 4 and 20 becomes 16.
int32_t ReferenceSize() {
    const int32_t size = qv_plugin.process_reference_size;
    if (size < static_cast<int32_t>(sizeof(QVProcessFunction))) return sizeof(QVProcessFunction);
    if (size > static_cast<int32_t>(sizeof(QVProcessReference))) return sizeof(QVProcessReference);
    return size;
}

#if QV_FRAME_VERSION >= 2230
// A GUI-only pin has no pin object on the processing side.
bool IsGuiOnly(const QVPinProperties& properties) {
    return (properties.flags & IO_UI_COMMUNICATION) != 0 &&
           (properties.flags & IO_UI_AND_DSP) == 0;
}
#else
bool IsGuiOnly(const QVPinProperties&) { return false; }
#endif

}  // namespace

QVModule_base::QVModule_base(QVHostCallback callback, void* host_data) : m_callback(callback) {
    std::memset(&m_record, 0, sizeof m_record);
    // Clears the padding as well, because SetProcessEntry compares references byte by byte.
    std::memset(&m_process_function, 0, sizeof m_process_function);
    m_process_function.entry = &qv_entry::Of<&QVModule_base::ProcessNothing>::Call;
    m_record.magic = qv_plugin.record_magic;
    m_record.version = 1;
    m_record.host_data = host_data;
    m_record.object = this;
    m_record.dispatcher = &RecordDispatcher;
    m_record.process_function = m_process_function.entry;
    m_record.event_function = &RecordEvent;
}

QVModule_base::~QVModule_base() { delete[] m_pins; }

void QVModule_base::OnPinChange(QVPin*) {}
void QVModule_base::Close() {}
void QVModule_base::ReservedOperation(int32_t, int32_t) {}
void QVModule_base::SetSampleRate(float rate) { m_sample_rate = rate; }
void QVModule_base::SetBlockSize(int32_t size) { m_block_size = size; }
float QVModule_base::SampleRate() { return m_sample_rate; }
int32_t QVModule_base::BlockSize() { return m_block_size; }
bool QVModule_base::GetPinProperties(int32_t, QVPinProperties*) { return false; }
bool QVModule_base::ReservedQueryA(void*) { return false; }
bool QVModule_base::ReservedQueryB(void*) { return false; }
void QVModule_base::Resume() {}
#if QV_FRAME_VERSION >= 2230
void QVModule_base::OnResumeArgument(int32_t) {}
#endif
void QVModule_base::OnDataEvent(uint32_t, int32_t, int16_t) {}
#if QV_FRAME_VERSION == 2080
void QVModule_base::HostRequest(int32_t, void*) {}
#else
void QVModule_base::HostRequest(int32_t, int32_t, void*) {}
#endif
void QVModule_base::ProcessNothing(int32_t, int32_t) {}

intptr_t QVModule_base::CallHost(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                 float opt) {
    // Without a callback each request answers 0, so Open then sees no pins and SampleClock stays
    // at 0.
    if (!m_callback) return 0;
    return m_callback(&m_record, opcode, index, value, ptr, opt);
}

QVPin* QVModule_base::Pin(int32_t i) {
    if (!QV_FRAME_CHECK(m_pins != nullptr, "m_pins != 0")) return &m_absent_pin;
    if (i < 0 || i >= m_pin_count) return &m_absent_pin;
    return &m_pins[i];
}

intptr_t QVModule_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                 float opt) {
    switch (opcode) {
    case OP_OPEN:
        Open();
        return 0;
    case OP_CLOSE:
        // Close runs before the destructor so that an override still finds the pins and the
        // derived members alive.
        Close();
        delete this;
        return 1;
    case OP_SAMPLE_RATE:
        SetSampleRate(opt);
        return 0;
    case OP_BLOCK_SIZE:
        SetBlockSize(value);
        return 0;
    case OP_GET_PIN_PROPERTIES: {
        if (!ptr) return 0;
        QVPinProperties* properties = static_cast<QVPinProperties*>(ptr);
        const bool exists = GetPinProperties(index, properties);
#if QV_FRAME_VERSION >= 2230
        QV_FRAME_CHECK((properties->flags & IO_PATCH_STORE) == 0 ||
                           (properties->flags & IO_PRIVATE) != 0 ||
                           properties->direction == DR_OUT ||
                           (properties->flags & IO_UI_COMMUNICATION) != 0,
                       "(((QVPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
                       "(((QVPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
                       "((QVPinProperties*)ptr)->direction == DR_OUT || "
                       "( ( (QVPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0");
#endif
        return exists ? 1 : 0;
    }
#if QV_FRAME_VERSION >= 2230
    case OP_ADD_EVENT:
    case OP_EVENTS_EMPTY:
        // Queued events belong to the host in this generation.
        QV_FRAME_CHECK(false, "false");
        return 0;
#endif
    case OP_RESUME:
        Resume();
#if QV_FRAME_VERSION >= 2230
        if (index > 0) OnResumeArgument(index);
#endif
        return 0;
    case OP_HOST_REQUEST:
#if QV_FRAME_VERSION == 2080
        HostRequest(index, ptr);
#else
        HostRequest(value, index, ptr);
#endif
        return 0;
#if QV_FRAME_VERSION >= 2230
    case OP_PROCESS_FUNCTION_INFO:
        return ProcessFunctionInfo();
#endif
    default:
        return 0;
    }
}

#if QV_FRAME_VERSION >= 2230
intptr_t QVModule_base::ProcessFunctionInfo() {
    // One record per plug-in, rewritten by every request; one copy per thread
    // so that instances driven from different threads cannot race on it.
    static thread_local QVProcessFunctionInfo info;
    info.one = 1;
    info.reference_size = ReferenceSize();
    info.reference = &m_process_function;
    info.reserved = 0;
    return reinterpret_cast<intptr_t>(&info);
}
#endif

// Walks the descriptions with j and the pins with i, which drift apart when a GUI-only description
// is skipped. If descriptions 0 and 2 are for processing and 1 is GUI-only, pin 1 takes
// description 2. Pin therefore expects the pin number, not the description number.
void QVModule_base::Open() {
    int32_t count = static_cast<int32_t>(CallHost(HC_PIN_COUNT));
    if (count > kMaxPins) count = kMaxPins;
    if (count > 0) {
        m_pins = new (std::nothrow) QVPin[count];
        // Set only once the table exists; after a failed allocation the count stays 0 and no pin
        // is touched.
        if (m_pins) m_pin_count = count;
    }
    const int32_t pins = m_pin_count;

    QVPinProperties properties;
    int32_t i = 0;
    int32_t j = 0;
    for (;; ++j) {
        std::memset(&properties, 0, sizeof properties);
        if (!GetPinProperties(j, &properties) || i >= pins) break;
        if (IsGuiOnly(properties)) continue;
        m_pins[i].Init(this, i, properties.datatype, properties.variable_address);
        ++i;
    }
    // Fetches the last description again, since the call that ended the walk may have found none.
    // If it is marked as repeating, it serves the remaining pins: with 3 plain descriptions and 5
    // host pins, pins 3 and 4 follow description 2. They get a null variable so that they do not
    // share its member.
    std::memset(&properties, 0, sizeof properties);
    GetPinProperties(j - 1, &properties);
    if (!IsGuiOnly(properties) && (properties.flags & IO_AUTO_REPEAT)) {
        for (; i < pins; ++i) m_pins[i].Init(this, i, properties.datatype, nullptr);
    }
}

void QVModule_base::HandleEvent(QvEvent* event) {
    // SampleClock is a call to the host, so the stamp is compared only when failed checks are
    // reported.
    if (qv_plugin.reports_failed_checks) {
        QV_FRAME_CHECK(event->time_stamp == SampleClock(), "e->time_stamp == SampleClock()");
    }
    switch (event->event_type) {
    case EV_PIN_STATUS: {
        QVPin* pin = Pin(static_cast<int32_t>(reinterpret_cast<intptr_t>(event->ptr)));
        // Status events for a pin the table does not hold are ignored.
        if (pin != &m_absent_pin) pin->SetStatus(event->int_value);
        break;
    }
    case EV_DATA:
        OnDataEvent(event->time_stamp, event->int_value,
                    static_cast<int16_t>(event->int_value2 & 0xFFFF));
        break;
    case EV_MEMBER_CALL: {
        QvMemberEntry entry = reinterpret_cast<QvMemberEntry>(event->ptr);
        // Only entries this module queued itself are called.
        if (KnowsMemberEntry(entry)) entry(static_cast<QVModule_base*>(this));
        break;
    }
    default:
        break;
    }
}

// Zeroing the whole reference before setting the entry makes equal entries compare equal, padding
// included. The record is updated before the host is told, so a host that reads it during that
// call finds the new entry.
void QVModule_base::SetProcessEntry(QVProcessFunction entry) {
    QVProcessReference reference;
    std::memset(&reference, 0, sizeof reference);
    reference.entry = entry;
    if (std::memcmp(&reference, &m_process_function, ReferenceSize()) == 0) return;
    m_process_function = reference;
    m_record.process_function = entry;
    CallHost(HC_PROCESS_CHANGED);
}

void QVModule_base::AddEvent(uint32_t time_stamp, int32_t event_type, int32_t int_value,
                             int32_t int_value2, void* ptr) {
    // The clamp applies only while failed checks are reported: at clock 1000 a stamp of 990 then
    // becomes 1000, otherwise it goes out as 990.
    if (qv_plugin.reports_failed_checks) {
        const uint32_t now = SampleClock();
        // An event stamped in the past is queued for the current clock.
        if (!QV_FRAME_CHECK(time_stamp >= now, "p_time_stamp >= SampleClock()")) time_stamp = now;
    }
    // The event lives on this stack frame, so its address is valid only until the host call
    // returns.
    QvEvent event = {time_stamp, event_type, int_value, int_value2, ptr, nullptr};
    CallHost(HC_ADD_EVENT, 0, 0, &event);
}

// Records the entry before queueing it, because HandleEvent calls only entries found in this list.
// A member queued repeatedly takes one slot.
void QVModule_base::AddMemberEvent(uint32_t time_stamp, QvMemberEntry entry) {
    if (!KnowsMemberEntry(entry)) {
        for (QvMemberEntry& slot : m_member_entries) {
            if (!slot) {
                slot = entry;
                break;
            }
        }
    }
    AddEvent(time_stamp, EV_MEMBER_CALL, 0, 0, reinterpret_cast<void*>(entry));
}

bool QVModule_base::KnowsMemberEntry(QvMemberEntry entry) const {
    // Empty slots hold null, so without this test a null entry would match one and be called.
    if (!entry) return false;
    for (QvMemberEntry known : m_member_entries) {
        if (known == entry) return true;
    }
    return false;
}
