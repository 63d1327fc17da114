// Second-generation module base: turns the host's calls into virtual
// operations, owns the pin table and holds the module's current process
// function, which the host calls directly through the record.
//
// Built as one library per frame version: QV_FRAME_VERSION = 2080, 2120 or
// 2230. The versions differ in slot order, the pin walk (2230 skips GUI-only
// pins), the HostRequest form, OnResumeArgument, DT_WORD32 storage and the
// process-function descriptor.
#pragma once

#include <cstdint>

#include "QVPin.h"
#include "qv_abi.h"

typedef QVModuleRecord2 QVModuleRecord;

class QVModule_base;

// The stored reference to the current process function: its C-callable
// entry, padded to the size the plug-in reports in its descriptor.
struct QVProcessReference {
    QVProcessFunction entry;
    unsigned char     padding[16 - sizeof(QVProcessFunction)];
};

namespace qv_entry {

// C-callable entries for members of a module class M, one per member. The
// record's process_function and EV_MEMBER_CALL events carry these.
template <auto F> struct Of;

template <class M, void (M::*F)(int32_t, int32_t)>
struct Of<F> {
    static void QV_CDECL Call(void* object, int32_t bufferOffset, int32_t sampleFrames) {
        (static_cast<M*>(static_cast<QVModule_base*>(object))->*F)(bufferOffset, sampleFrames);
    }
};

template <class M, void (M::*F)()>
struct Of<F> {
    static void QV_CDECL Call(void* object) {
        (static_cast<M*>(static_cast<QVModule_base*>(object))->*F)();
    }
};

}  // namespace qv_entry

class QVModule_base {
public:
    QVModule_base(QVHostCallback callback, void* host_data);
    QVModule_base(const QVModule_base&) = delete;
    QVModule_base& operator=(const QVModule_base&) = delete;

    // Virtual operations, in this frame version's slot order.
    virtual ~QVModule_base();
    virtual void OnPinChange(QVPin* pin);
    virtual void HandleEvent(QvEvent* event);
    virtual intptr_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void Open();
    virtual void Close();
    virtual void ReservedOperation(int32_t a, int32_t b);
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int32_t size);
    virtual float SampleRate();
    virtual int32_t BlockSize();
    virtual bool GetPinProperties(int32_t index, QVPinProperties* properties);
    virtual bool ReservedQueryA(void* ptr);
    virtual bool ReservedQueryB(void* ptr);
    virtual void Resume();
#if QV_FRAME_VERSION >= 2230
    virtual void OnResumeArgument(int32_t index);
#endif
    virtual void OnDataEvent(uint32_t time_stamp, int32_t value, int16_t value16);
#if QV_FRAME_VERSION == 2080
    virtual void HostRequest(int32_t index, void* ptr);
#else
    virtual void HostRequest(int32_t value, int32_t index, void* ptr);
#endif

    QVModuleRecord* Record() { return &m_record; }

    // The host's current sample clock, asked on every call.
    uint32_t SampleClock() { return static_cast<uint32_t>(CallHost(HC_SAMPLE_CLOCK)); }

    // The pin with index i. A pin the table does not hold (no table yet, or
    // an index past the count) yields an inert pin: status 0, no value, and
    // output reports through it are skipped.
    QVPin* Pin(int32_t i);

    intptr_t CallHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void RequestSleep() { CallHost(HC_SLEEP); }

    // Installs process function F (a member `void M::F(int32_t, int32_t)`)
    // and tells the host; installing the one already set makes no host call.
    template <auto F> void SetProcessFunction() { SetProcessEntry(&qv_entry::Of<F>::Call); }

    // Queues an event for the host to deliver back at `time_stamp`.
    void AddEvent(uint32_t time_stamp, int32_t event_type, int32_t int_value, int32_t int_value2,
                  void* ptr);

    // Queues a call of member F (a `void M::F()`) at `time_stamp`.
    template <auto F> void AddEvent(uint32_t time_stamp) {
        AddMemberEvent(time_stamp, &qv_entry::Of<F>::Call);
    }

protected:
    void ProcessNothing(int32_t bufferOffset, int32_t sampleFrames);

    QVHostCallback     m_callback;
    QVModuleRecord     m_record;
    float              m_sample_rate = 44100.0f;
    int32_t            m_block_size = 1024;
    QVPin*             m_pins = nullptr;
    QVProcessReference m_process_function;

private:
    void SetProcessEntry(QVProcessFunction entry);
    void AddMemberEvent(uint32_t time_stamp, QvMemberEntry entry);
    bool KnowsMemberEntry(QvMemberEntry entry) const;
    intptr_t ProcessFunctionInfo();

    // Member entries this module has queued; only these are ever called.
    static constexpr int kMaxMemberEntries = 8;
    QvMemberEntry m_member_entries[kMaxMemberEntries] = {};
    int32_t       m_pin_count = 0;
    QVPin         m_absent_pin;
};
