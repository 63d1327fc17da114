/*
 * Binds a pin to its value's memory, passes status changes between host and module, and reads the
 * sample at the current clock from a sample pin's buffer. An incoming status brings no value with
 * it; the pin stores the status and notifies the module, which finds the value at the bound
 * address.
 */
#include "QVPin.h"

#include "QVModule_base.h"
#include "qv_plugin.h"

void QVPin::Init(QVModule_base* module, int32_t index, int32_t datatype, void* variable) {
    m_module = module;
    m_index = index;
    m_datatype = datatype;
    m_value_ptr = variable;
    m_status = PS_STATIC;
    m_storage = {};
    if (variable) return;
    switch (datatype) {
    case DT_CHOICE:
    case DT_BOOLEAN:
    case DT_FLOAT32:
#if QV_FRAME_VERSION >= 2230
    case DT_WORD32:
#endif
        m_value_ptr = &m_storage;
        break;
    case DT_FSAMPLE:
        // The pin keeps the buffer address and points at that copy, hence the double dereference
        // in ValueAtClock.
        m_storage.samples = reinterpret_cast<float*>(module->CallHost(HC_PIN_BUFFER, index));
        m_value_ptr = &m_storage.samples;
        break;
    default:
        break;
    }
}

void QVPin::SetStatus(int32_t status) {
    if (!m_module) return;  // a host pin past the described ones, never initialised
    m_status = status;
    m_module->OnPinChange(this);
    if (status == PS_ONE_CHANGE) m_status = PS_STATIC;
}

void QVPin::TransmitStatus(uint32_t clock, int32_t status) {
    if (!m_module) return;
    m_module->CallHost(HC_OUTPUT_STATUS, m_index, status,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(clock)));
}

float QVPin::ValueAtClock() {
    if (!QvCheck(m_datatype == DT_FSAMPLE, "..\\qv_sdk2\\QVPin", __LINE__,
                 "m_datatype == DT_FSAMPLE")) {
        return 0.0f;
    }
    if (!m_module || !m_value_ptr) return 0.0f;
    const float* buffer = *static_cast<float* const*>(m_value_ptr);
    const uint32_t start = static_cast<uint32_t>(m_module->CallHost(HC_BUFFER_START_CLOCK, m_index));
    // Unsigned subtraction survives a clock wrap: start 0xFFFFFFF0 and clock 0x10 give 32. A clock
    // just before the start gives a huge offset, which the range test below turns into 0.
    const uint32_t offset = m_module->SampleClock() - start;
    const int32_t size = m_module->BlockSize();
    if (!buffer || size <= 0 || offset >= static_cast<uint32_t>(size)) return 0.0f;
    return buffer[offset];
}
