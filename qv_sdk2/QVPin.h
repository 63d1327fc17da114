// Second-generation pin: one connection point of a module instance.
//
// The host writes pin values (and buffer addresses) straight into the module
// members; the pin carries the status, delivers status changes to the module
// and reports output status changes to the host.
#pragma once

#include <cstdint>

#include "qv_abi.h"

#ifndef QV_FRAME_VERSION
#error "QV_FRAME_VERSION (2080, 2120 or 2230) must be defined by the frame library"
#endif

class QVModule_base;

class QVPin {
public:
    QVPin() = default;
    QVPin(const QVPin&) = delete;
    QVPin& operator=(const QVPin&) = delete;
    virtual ~QVPin() = default;

    // Binds the pin; called only by QVModule_base::Open.
    void Init(QVModule_base* module, int32_t index, int32_t datatype, void* variable);

    // Applies an EV_PIN_STATUS event: the module sees the new status in
    // OnPinChange, after which a one-time change falls back to static.
    void SetStatus(int32_t status);

    // Reports a status change of this (output) pin at `clock`, which must not
    // lie before SampleClock(). Skipped for a pin with no module.
    void TransmitStatus(uint32_t clock, int32_t status);

    // DT_FSAMPLE only: the pin's sample at the current sample clock; 0 when
    // the pin has no buffer or the clock lies outside the current buffer.
    float ValueAtClock();

    void*          m_value_ptr = nullptr;
    QVModule_base* m_module = nullptr;
    int32_t        m_index = 0;
    int32_t        m_status = PS_STATIC;
    int32_t        m_datatype = 0;
    // Own value storage for pins described without a member; wide enough for
    // a buffer address (4 bytes in the 32-bit product).
    union Storage {
        int16_t  choice;
        uint8_t  boolean;
        float    float32;
        float*   samples;
        uint32_t word;
    } m_storage = {};
};
