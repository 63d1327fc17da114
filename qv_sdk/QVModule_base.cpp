/*
 * Runs one first-generation module: host calls arrive through two record entries, which find the
 * object and pass them to Dispatch or ProcessWithEvents. Open must come first, as it reads the
 * sample clock and builds the pin table. Queued events stay sorted by time stamp, and processing
 * cuts each block at those stamps, so an event is handled before the sample it is stamped with.
 * The object owns its event copies, callback pairs and pin table, and the destructor frees what is
 * left.
 */
#include "QVModule_base.h"

#include <cstring>
#include <new>

#include "qv_plugin.h"

namespace {

const char kSourceFile[] = "..\\..\\qv_sdk\\QVModule_base";

#define QV_FRAME_CHECK(condition, text) QvCheck((condition), kSourceFile, __LINE__, text)

// More pins than any host gives a module; a larger count is treated as this.
constexpr int32_t kMaxPins = 65536;

QVModule_base* ObjectOf(QVModuleRecord* record) {
    return static_cast<QVModule_base*>(record->object);
}

// Close() runs inside Dispatch while the object is whole, and the delete follows here. The record
// is a member of that object, so neither may be touched after OP_CLOSE.
intptr_t QV_CDECL RecordDispatcher(QVModuleRecord* record, int32_t opcode, int32_t index,
                                   int32_t value, void* ptr, float opt) {
    QVModule_base* module = ObjectOf(record);
    const intptr_t result = module->Dispatch(opcode, index, value, ptr, opt);
    if (opcode == OP_CLOSE) {
        delete module;
        return 1;
    }
    return result;
}

void QV_CDECL RecordProcess(QVModuleRecord* record, int32_t bufferOffset, int32_t sampleFrames) {
    ObjectOf(record)->ProcessWithEvents(bufferOffset, sampleFrames);
}

}  // namespace

// A callback pair the module allocated, remembered so that only such pairs
// are ever called or freed.
struct QVModule_base::CallbackNode {
    QvCallbackPair pair;
    CallbackNode*  next;
};

QVModule_base::QVModule_base(QVHostCallback callback) : m_callback(callback) {
    std::memset(&m_record, 0, sizeof m_record);
    m_record.magic = qv_plugin.record_magic;
    m_record.dispatcher = &RecordDispatcher;
    m_record.object = this;
    m_record.version = 1;
    m_record.process = &RecordProcess;
}

// Events and callbacks still waiting are freed without being run. An event only points to its
// pair, so the pairs are freed from their own list.
QVModule_base::~QVModule_base() {
    while (m_events) {
        QvEvent* next = m_events->next;
        delete m_events;
        m_events = next;
    }
    while (m_callback_pairs) {
        CallbackNode* next = m_callback_pairs->next;
        delete m_callback_pairs;
        m_callback_pairs = next;
    }
    delete[] m_pins;
}

void QVModule_base::OnPinChange(QVPin*) {}
void QVModule_base::Close() {}
void QVModule_base::ReservedOperation(int32_t, int32_t) {}
void QVModule_base::SetSampleRate(float rate) { m_sample_rate = rate; }
void QVModule_base::SetBlockSize(int32_t size) { m_block_size = size; }
float QVModule_base::SampleRate() { return m_sample_rate; }
int32_t QVModule_base::BlockSize() { return m_block_size; }
bool QVModule_base::GetModuleInfo(QVModuleInfo*) { return false; }
bool QVModule_base::GetPinProperties(int32_t, QVPinProperties*) { return false; }
bool QVModule_base::ReservedQueryB(void*) { return false; }
bool QVModule_base::ReservedQueryA(void*) { return false; }
void QVModule_base::OnDataEvent(uint32_t, int32_t, int16_t) {}
void QVModule_base::ProcessNothing(int32_t, int32_t) {}

intptr_t QVModule_base::CallHost(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                 float opt) {
    if (!m_callback) return 0;
    return m_callback(&m_record, opcode, index, value, ptr, opt);
}

// Never returns null: a bad index, or a call before the table exists, gives the shared
// m_absent_pin, which callers detect by address. Only the missing table is reported.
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
        Close();
        return 0;
    case OP_SAMPLE_RATE:
        SetSampleRate(opt);
        return 0;
    case OP_BLOCK_SIZE:
        SetBlockSize(value);
        return 0;
    case OP_QUERY_A:
        return ReservedQueryA(ptr) ? 1 : 0;
    case OP_QUERY_B:
        return ReservedQueryB(ptr) ? 1 : 0;
    case OP_GET_PIN_PROPERTIES:
        if (!ptr) return 0;
        return GetPinProperties(index, static_cast<QVPinProperties*>(ptr)) ? 1 : 0;
    case OP_ADD_EVENT:
        if (ptr) InsertEvent(*static_cast<const QvEvent*>(ptr));
        return 0;
    case OP_RESUME:
        Resume();
        return 0;
    case OP_GET_MODULE_INFO:
        if (!ptr) return 0;
        return GetModuleInfo(static_cast<QVModuleInfo*>(ptr)) ? 1 : 0;
    case OP_EVENTS_EMPTY:
        return m_events == nullptr ? 1 : 0;
    case OP_FRAME_VERSION:
        return QV_SDK_REVISION >= 2 ? 1000 : 0;
    default:
        return 0;
    }
}

// Has to precede events and blocks: InsertEvent and ProcessWithEvents measure stamps against this
// clock, and Pin has no table until InitPins runs.
void QVModule_base::Open() {
    m_sample_clock = static_cast<uint32_t>(CallHost(HC_SAMPLE_CLOCK));
    InitPins();
}

#if QV_SDK_REVISION >= 2
// The host's count fixes the table size, so described pins beyond it are left out. With 5 host
// pins and 3 described, the scan stops at i = 3, and pins 3 and 4 become repeats only if pin 2
// carries IO_AUTO_REPEAT.
void QVModule_base::InitPins() {
    int32_t count = static_cast<int32_t>(CallHost(HC_PIN_COUNT));
    if (count > kMaxPins) count = kMaxPins;
    if (count < 0) count = 0;
    m_pins = new (std::nothrow) QVPin[count > 0 ? count : 0];
    if (!m_pins) return;
    m_pin_count = count;

    QVPinProperties properties;
    int32_t i = 0;
    for (;; ++i) {
        std::memset(&properties, 0, sizeof properties);
        if (!GetPinProperties(i, &properties) || i >= count) break;
        m_pins[i].Init(this, i, properties.datatype, properties.variable_address);
    }
    std::memset(&properties, 0, sizeof properties);
    // The scan's last query was for index i, so the last described pin is asked for again before
    // its flags and data type are used.
    GetPinProperties(i - 1, &properties);
    if (properties.flags & IO_AUTO_REPEAT) {
        for (int32_t k = i; k < count; ++k) m_pins[k].Init(this, k, properties.datatype, nullptr);
    }
}
#else
// Described pins are counted first because they set the smallest table size: with 3 described, a
// host count of 0 still gives 3 entries and a count of 5 gives 5. IO_AUTO_REPEAT is not consulted
// here.
void QVModule_base::InitPins() {
    QVPinProperties properties;
    int32_t described = 0;
    for (;; ++described) {
        std::memset(&properties, 0, sizeof properties);
        if (!GetPinProperties(described, &properties) || described >= kMaxPins) break;
    }
    int32_t count = static_cast<int32_t>(CallHost(HC_PIN_COUNT));
    if (count > kMaxPins) count = kMaxPins;
    if (count < described) count = described;
    m_pins = new (std::nothrow) QVPin[count];
    if (!m_pins) return;
    m_pin_count = count;

    for (int32_t i = 0; i < described; ++i) {
        std::memset(&properties, 0, sizeof properties);
        GetPinProperties(i, &properties);
        m_pins[i].Init(this, i, properties.datatype, properties.variable_address);
    }
    // Extra host pins repeat the last described pin: its index, data type
    // and member.
    for (int32_t i = described; i < count && described > 0; ++i) {
        const QVPin& last = m_pins[described - 1];
        m_pins[i].Init(this, last.m_index, last.m_datatype, last.m_value_ptr);
    }
}
#endif

// real-time: one pass over the events that fall into the block.
void QVModule_base::ProcessWithEvents(int32_t bufferOffset, int32_t sampleFrames) {
    if (!QV_FRAME_CHECK(sampleFrames > 0, "sampleFrames > 0")) return;
    uint32_t clock = m_sample_clock;
    const uint32_t end = clock + static_cast<uint32_t>(sampleFrames);
    uint32_t remaining = static_cast<uint32_t>(sampleFrames);

    while (m_events) {
        QvEvent* event = m_events;
        // A stale event (only a broken host sends one) takes effect now.
        if (!QV_FRAME_CHECK(event->time_stamp >= clock,
                            "next_event->time_stamp >= current_sample_clock")) {
            event->time_stamp = clock;
        }
        // Frames to run before this event. At clock 1000 with 64 frames, a stamp of 1010 gives 10,
        // and the other 54 follow the event. A stamp of 1064 equals end, so all 64 run and the
        // event stays queued for the next block.
        const uint32_t n = event->time_stamp < end ? event->time_stamp - clock : remaining;
        if (n > 0) {
            RunProcess(bufferOffset, static_cast<int32_t>(n));
            clock += n;
            // Moved on before the event is handled, so an event queued by the handler is checked
            // against the split point, not the block start.
            m_sample_clock = clock;
            remaining -= n;
            if (remaining == 0) return;
            bufferOffset += static_cast<int32_t>(n);
        }
        // Unlinked first, as handling may queue new events and change the list head. The loop
        // reads m_events afresh, so one added for this same clock still runs in this block.
        m_events = event->next;
        HandleEvent(event);
        delete event;
    }
    if (!QV_FRAME_CHECK(remaining > 0, "sampleFrames > 0")) return;
    RunProcess(bufferOffset, static_cast<int32_t>(remaining));
    m_sample_clock = end;
}

// Queues a copy, so the caller's event need not outlive the call. If memory runs out, the event is
// dropped without notice.
void QVModule_base::InsertEvent(const QvEvent& source) {
    QvEvent* node = new (std::nothrow) QvEvent;
    if (!node) return;
    node->time_stamp = source.time_stamp;
    node->event_type = source.event_type;
    node->int_value = source.int_value;
    node->int_value2 = source.int_value2;
    node->ptr = source.ptr;
    node->next = nullptr;
    // An event stamped in the past is applied at the current clock.
    if (!QV_FRAME_CHECK(node->time_stamp >= m_sample_clock,
                        "p_event->time_stamp >= SampleClock()")) {
        node->time_stamp = m_sample_clock;
    }
    // Goes behind events with an equal stamp, which keeps arrival order: adding 100 to a queue of
    // 100, 200 puts it second.
    QvEvent** link = &m_events;
    while (*link && (*link)->time_stamp <= node->time_stamp) link = &(*link)->next;
    node->next = *link;
    *link = node;
}

bool QVModule_base::AddCallbackEvent(uint32_t time_stamp, void(QV_CDECL* function)(void*),
                                     void* user_data) {
    CallbackNode* node = new (std::nothrow) CallbackNode{{user_data, function}, m_callback_pairs};
    if (!node) return false;
    m_callback_pairs = node;
    QvEvent event = {time_stamp, EV_CALLBACK, 0, 0, &node->pair, nullptr};
    InsertEvent(event);
    return true;
}

// Compares addresses without reading through pair, because an event from the host may carry any
// pointer value.
bool QVModule_base::OwnsCallbackPair(void* pair) const {
    for (const CallbackNode* node = m_callback_pairs; node; node = node->next) {
        if (&node->pair == pair) return true;
    }
    return false;
}

void QVModule_base::HandleEvent(QvEvent* event) {
    QV_FRAME_CHECK(event->time_stamp == SampleClock(), "e->time_stamp == SampleClock()");
    switch (event->event_type) {
    case EV_PIN_STATUS: {
        QVPin* pin = Pin(static_cast<int32_t>(reinterpret_cast<intptr_t>(event->ptr)));
        // Status events for a pin the table does not hold are ignored.
        if (pin != &m_absent_pin) {
            pin->ReceiveStatus(event->int_value, event->int_value2);
        }
        break;
    }
    case EV_DATA:
        // The low 16 bits are read as signed: an int_value2 of 0x1FFFF passes -1.
        OnDataEvent(event->time_stamp, event->int_value,
                    static_cast<int16_t>(event->int_value2 & 0xFFFF));
        break;
    case EV_CALLBACK: {
        // Only pairs this module allocated are run; anything else is ignored.
        if (!OwnsCallbackPair(event->ptr)) break;
        CallbackNode** link = &m_callback_pairs;
        while (&(*link)->pair != event->ptr) link = &(*link)->next;
        // Taken off the list before the call, so the callback may add further pairs, which go in
        // at the head. The node is freed only after the function returns.
        CallbackNode* node = *link;
        *link = node->next;
        node->pair.function(node->pair.user_data);
        delete node;
        event->ptr = nullptr;
        break;
    }
    default:
        break;
    }
}

void QVModule_base::Resume() {
    m_sample_clock = static_cast<uint32_t>(CallHost(HC_SAMPLE_CLOCK));
    for (QvEvent* event = m_events; event; event = event->next) {
        // Raising only overdue stamps keeps the queue sorted: with the clock at 500, stamps 100,
        // 200, 900 become 500, 500, 900.
        if (event->time_stamp < m_sample_clock) event->time_stamp = m_sample_clock;
    }
}
