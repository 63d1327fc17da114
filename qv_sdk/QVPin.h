// First-generation pin: one connection point of a module instance.
//
// A pin binds to the module member that holds its value (or, from revision 2
// on, to its own storage), carries the pin's status, applies status events
// (which in this generation also carry the new value) and reports output
// status changes to the host. Sample data never passes through a pin.
#pragma once

#include <cstdint>

#include "qv_abi.h"

#ifndef QV_SDK_REVISION
#error "QV_SDK_REVISION (1 or 2) must be defined by the frame library"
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

    // Applies an EV_PIN_STATUS event: stores status and value, tells the
    // module, then lets a one-time change fall back to static.
    void ReceiveStatus(int32_t status, int32_t value);

    // Reports a status change of this (output) pin at `clock`, which must not
    // lie before the module's sample clock. Skipped for a pin with no module.
    void TransmitStatus(uint32_t clock, int32_t status);

    // The value's address (module member or own storage); null when none.
    void* ValuePointer() const { return m_value_ptr; }

    void*          m_value_ptr = nullptr;
    QVModule_base* m_module = nullptr;
    int32_t        m_index = 0;
    int32_t        m_status = PS_STATIC;
    int32_t        m_datatype = 0;
#if QV_SDK_REVISION >= 2
    // Own value storage for pins described without a member; wide enough for
    // a buffer address (4 bytes in the 32-bit product).
    union Storage {
        int16_t  choice;
        uint8_t  boolean;
        float    float32;
        float*   samples;
        uint32_t word;
    } m_storage = {};
#endif
};
