/*
 * Ties a pin to the memory that holds its value, then carries status between host and module. An
 * incoming event writes its value through the bound address first and calls the module's
 * OnPinChange after, so the module already finds the new value there. Init must run first, because
 * a pin without a module ignores both directions.
 */
#include "QVPin.h"

#include <cstring>

#include "QVModule_base.h"

void QVPin::Init(QVModule_base* module, int32_t index, int32_t datatype, void* variable) {
    m_module = module;
    m_index = index;
    m_datatype = datatype;
    m_value_ptr = variable;
    m_status = PS_STATIC;
#if QV_SDK_REVISION >= 2
    m_storage = {};
    if (variable) return;
    switch (datatype) {
    case DT_CHOICE:
    case DT_BOOLEAN:
    case DT_FLOAT32:
        m_value_ptr = &m_storage;
        break;
    case DT_FSAMPLE:
        // The storage holds the buffer's address and the value pointer aims at that holder, so
        // readers dereference twice to reach a sample.
        m_storage.samples = reinterpret_cast<float*>(module->CallHost(HC_PIN_BUFFER, index));
        m_value_ptr = &m_storage.samples;
        break;
    default:
        break;
    }
#endif
}

void QVPin::ReceiveStatus(int32_t status, int32_t value) {
    if (!m_module) return;  // a host pin past the described ones, never initialised
    m_status = status;
    switch (m_datatype) {
    case DT_CHOICE:
        // Only the low 16 bits count, read as signed: 65535 arrives as -1.
        if (m_value_ptr) *static_cast<int16_t*>(m_value_ptr) = static_cast<int16_t>(value & 0xFFFF);
        break;
    case DT_BOOLEAN:
        if (m_value_ptr) *static_cast<uint8_t*>(m_value_ptr) = value != 0 ? 1 : 0;
        break;
    case DT_FLOAT32:
        // The host sends the float's bit pattern.
        if (m_value_ptr) std::memcpy(m_value_ptr, &value, sizeof value);
        break;
    case DT_STRING:
        m_module->CallHost(HC_TEXT_CHANGED, m_index, value);
        break;
    default:
        break;
    }
    m_module->OnPinChange(this);
    if (status == PS_ONE_CHANGE) m_status = PS_STATIC;
}

void QVPin::TransmitStatus(uint32_t clock, int32_t status) {
    if (!m_module) return;
    m_module->CallHost(HC_OUTPUT_STATUS, m_index, status,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(clock)));
}
