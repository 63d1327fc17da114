// ms to Voltage: converts a time in milliseconds into a logarithmic control
// voltage (100 ms = 6.666666 V, one volt more per doubling). The output is
// recomputed only when the input changes; with a non-streaming input the
// module asks to sleep one block after the last status event.
#pragma once

#include <cstdint>
#include <limits>

#include "QVModule_base.h"

class Module : public QVModule_base {
public:
    explicit Module(QVHostCallback callback);
    ~Module() override;

    void OnPinChange(QVPin* pin) override;
    void Open() override;
    bool GetModuleInfo(QVModuleInfo* info) override;
    bool GetPinProperties(int32_t index, QVPinProperties* properties) override;

private:
    void Convert(int32_t bufferOffset, int32_t sampleFrames);
    void ConvertUntilIdle(int32_t bufferOffset, int32_t sampleFrames);

    float*  m_ms_in = nullptr;
    float*  m_volts_out = nullptr;
    float   m_last_input = -1.0f;   // input the current output was computed from
    float   m_last_output = std::numeric_limits<float>::quiet_NaN();  // until the first conversion
    int32_t m_countdown = 0;        // samples left before the module asks to sleep
};
