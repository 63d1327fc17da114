// First-generation module base: turns the host's calls into virtual
// operations, owns the pin table, keeps the module's own sample clock and a
// time-ordered event queue that cuts every processed block at the samples
// where events fall.
//
// Built as two libraries: revision 1 (QV_SDK_REVISION=1, pins without own
// storage, no frame version) and revision 2 (QV_SDK_REVISION=2).
#pragma once

#include <cstdint>

#include "QVPin.h"
#include "qv_abi.h"

typedef QVModuleRecord1 QVModuleRecord;

class QVModule_base {
public:
    // A process function: a member of the module class working on elements
    // bufferOffset … bufferOffset + sampleFrames − 1 of every pin buffer.
    // Modules assign m_process_function directly.
    typedef void (QVModule_base::*ProcessFunction)(int32_t bufferOffset, int32_t sampleFrames);

    explicit QVModule_base(QVHostCallback callback);
    QVModule_base(const QVModule_base&) = delete;
    QVModule_base& operator=(const QVModule_base&) = delete;

    // Virtual operations, in this generation's slot order.
    virtual void OnPinChange(QVPin* pin);
    virtual ~QVModule_base();
    virtual void ProcessWithEvents(int32_t bufferOffset, int32_t sampleFrames);
    virtual intptr_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void Open();
    virtual void Close();
    virtual void ReservedOperation(int32_t a, int32_t b);
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int32_t size);
    virtual float SampleRate();
    virtual int32_t BlockSize();
    virtual void HandleEvent(QvEvent* event);
    virtual bool GetModuleInfo(QVModuleInfo* info);
    virtual bool GetPinProperties(int32_t index, QVPinProperties* properties);
    virtual bool ReservedQueryB(void* ptr);
    virtual bool ReservedQueryA(void* ptr);
    virtual void Resume();
    virtual void OnDataEvent(uint32_t time_stamp, int32_t value, int16_t value16);

    QVModuleRecord* Record() { return &m_record; }

    uint32_t SampleClock() const { return m_sample_clock; }

    // The pin with index i. A pin the table does not hold (no table yet, or
    // an index past the count) yields an inert pin: status 0, no value, and
    // output reports through it are skipped.
    QVPin* Pin(int32_t i);

    intptr_t CallHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void RequestSleep() { CallHost(HC_SLEEP); }
    bool EventsEmpty() const { return m_events == nullptr; }

    // Queues `function(user_data)` to run at `time_stamp` as an EV_CALLBACK.
    // Returns false when the pair cannot be allocated.
    bool AddCallbackEvent(uint32_t time_stamp, void (QV_CDECL* function)(void*), void* user_data);

protected:
    void ProcessNothing(int32_t bufferOffset, int32_t sampleFrames);

    QVHostCallback  m_callback;
    QVModuleRecord  m_record;
    float           m_sample_rate = 44100.0f;
    int32_t         m_block_size = 1024;
    QVPin*          m_pins = nullptr;
    uint32_t        m_sample_clock = 0;
    ProcessFunction m_process_function = &QVModule_base::ProcessNothing;
    QvEvent*        m_events = nullptr;

private:
    struct CallbackNode;

    void InsertEvent(const QvEvent& event);
    void RunProcess(int32_t bufferOffset, int32_t sampleFrames) {
        (this->*m_process_function)(bufferOffset, sampleFrames);
    }
    bool OwnsCallbackPair(void* pair) const;
    void InitPins();

    int32_t       m_pin_count = 0;
    QVPin         m_absent_pin;
    CallbackNode* m_callback_pairs = nullptr;
};
