/*
 * Turns pin changes into the state the signal variants run on: a ring buffer, a time scale,
 * latched pin values and one installed process function. Open stores the rate factors and drops
 * the buffer; after that, switching on allocates one and a new maximum delay replaces it.
 * AllocateBuffer reads the stored rate, so Open has to come first. EnterSilence covers both the
 * off state and a failed allocation.
 */
#include "Module.h"

#include <atomic>
#include <new>

#include "qv_pin_table.h"

namespace {

// These values index kPins and the members array in GetPinProperties, so all three must keep the
// same order.
enum PinIndex {
    kAudioIn = 0,
    kDelayTime = 1,
    kFeedback = 2,
    kMode = 3,
    kActive = 4,
    kDelayOut = 5,
    kMaxDelay = 6,
    kTimeMode = 7,
    kPinCount = 8
};

const QvPinRow kPins[kPinCount] = {
    {"Audio_In", DR_IN, DT_FSAMPLE, "0", nullptr, IO_HOST_HINT_200},
    {"Delay_Time", DR_IN, DT_FSAMPLE, "1.000", nullptr, 0},
    {"Fbk +/-10", DR_IN, DT_FSAMPLE, "0.000", "10,-10,10,-10", 0},
    {"Mode", DR_IN, DT_CHOICE, "1", "Static Time,Modulated Time", 0},
    {"Active", DR_IN, DT_CHOICE, "0", "OFF,ON", 0},
    {"Dly_Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Max Delay(s)", DR_PARAMETER, DT_CHOICE, "2",
     "10.920=0,5.460,2.730,1.360,0.680,0.340,0.170,0.085 (4096sm),0.040 (2048sm),"
     "0.020 (1024sm),0.010 (512sm),0.005 (256sm)",
     0},
    {"Time Mode", DR_IN, DT_CHOICE, "0", "Time(s),Time(ms),Samples", 0},
};

// "Max Delay(s)" index 0 holds this many samples at 48 kHz; each further
// index halves it, down to 256 at index 11.
constexpr int32_t kLongestBase = 524288;
constexpr int16_t kLastMaxDelay = 11;

// One copy per loaded library: every Open writes them, every instance reads
// them. All instances of one host share its one sample rate; relaxed atomics
// keep instances running on different threads free of data races.
std::atomic<float> g_sampleRate{0.0f};
std::atomic<float> g_secondsFactor{0.0f};
std::atomic<float> g_millisecondsFactor{0.0f};

}  // namespace

Module::Module(QVHostCallback callback, void* host_data) : QVModule_base(callback, host_data) {}

Module::~Module() { FreeBuffer(); }

bool Module::GetPinProperties(int32_t index, QVPinProperties* properties) {
    void* const members[kPinCount] = {&m_audioIn, &m_delayTime, &m_feedback, &m_mode,
                                      &m_active,  &m_delayOut,  &m_maxDelay, &m_timeMode};
    return QvDescribePin(kPins, members, index, properties);
}

void Module::Open() {
    QVModule_base::Open();
    m_blockSize = BlockSize();
    const float rate = SampleRate();
    g_sampleRate.store(rate, std::memory_order_relaxed);
    // One pin unit is ten time units: at 48 kHz a pin value of 0.1 gives 0.1 * 480000 = 48000
    // samples in seconds mode and 0.1 * 480 = 48 samples in milliseconds mode.
    g_secondsFactor.store(rate * 10.0f, std::memory_order_relaxed);
    g_millisecondsFactor.store(rate * 0.01f, std::memory_order_relaxed);
    m_timeScale = 0.0f;
    m_timeStreaming = 0;
    m_feedbackStreaming = 0;
    // "Max Delay(s)" keeps the value the host delivered: the first switch-on
    // sizes the buffer for the patch's setting.
    FreeBuffer();
}

void Module::OnPinChange(QVPin* pin) {
    const int32_t status = pin->m_status;
    switch (pin->m_index) {
    case kDelayTime:
        m_timeStreaming = status == PS_STREAMING ? 1 : 0;
        if (!m_timeStreaming) m_delayTimeValue = pin->ValueAtClock();
        break;
    case kFeedback:
        m_feedbackStreaming = status == PS_STREAMING ? 1 : 0;
        // While the pin streams, 1.0 merely stands for "not zero", which keeps ChooseProcess away
        // from the variants without feedback; the gain itself is then read from the pin buffer.
        m_feedbackValue = m_feedbackStreaming ? 1.0f : pin->ValueAtClock();
        break;
    case kActive:
        if (m_active == 0) {
            FreeBuffer();
            EnterSilence();
        } else {
            // A Max Delay change handled while m_active is set may already have allocated the
            // buffer.
            if (m_buffer == nullptr) AllocateBuffer();
            if (m_buffer != nullptr) {
                Pin(kDelayOut)->TransmitStatus(SampleClock(), PS_STREAMING);
            } else {
                EnterSilence();
            }
        }
        break;
    case kMaxDelay:
        // While switched off nothing is allocated; the next switch-on picks up m_maxDelay. A
        // failed size is recorded too, so the same setting is not tried again here.
        if (m_active != 0 && m_allocatedMaxDelay != m_maxDelay) {
            const bool wasSilent = m_buffer == nullptr;  // an earlier buffer could not be had
            AllocateBuffer();
            if (m_buffer == nullptr) {
                EnterSilence();
            } else if (wasSilent) {
                Pin(kDelayOut)->TransmitStatus(SampleClock(), PS_STREAMING);
            }
        }
        break;
    case kTimeMode:
        switch (m_timeMode) {
        case 0: m_timeScale = g_secondsFactor.load(std::memory_order_relaxed); break;
        case 1: m_timeScale = g_millisecondsFactor.load(std::memory_order_relaxed); break;
        case 2: m_timeScale = 10.0f; break;
        default: break;
        }
        break;
    default: break;
    }
    // The other variants use m_buffer unchecked, so ProcessOff must stay installed without one.
    if (m_active != 0 && m_buffer != nullptr) ChooseProcess();
}

void Module::Resume() {
    QVModule_base::Resume();
    if (m_active == 0 || m_buffer == nullptr) return;
    // Clears old audio that would otherwise sound again; the write index can stay, as all
    // positions are now equal.
    for (int32_t i = 0; i < m_bufferSize; ++i) m_buffer[i] = 0.0f;
}

void Module::AllocateBuffer() {
    FreeBuffer();
    m_allocatedMaxDelay = m_maxDelay;
    // A stored index outside the list reads as its nearest end.
    int16_t index = m_maxDelay;
    if (index < 0) index = 0;
    if (index > kLastMaxDelay) index = kLastMaxDelay;
    // Index 2 gives 524288 >> 2 = 131072 samples, 2.73 seconds at 48 kHz.
    int32_t size = kLongestBase >> index;
    const float rate = g_sampleRate.load(std::memory_order_relaxed);
    // The doublings add up to keep the listed seconds reachable: 96 kHz takes one, 192 kHz two and
    // 384 kHz three.
    if (rate > 48000.0f) size *= 2;
    if (rate > 96000.0f) size *= 2;
    if (rate > 192000.0f) size *= 2;
    m_bufferSize = size;
    // The size is a power of two, so this mask wraps positions, negative ones included: -1 & mask
    // is the last element.
    m_bufferMask = size - 1;
    m_buffer = new (std::nothrow) float[size]();
    m_writeIndex = 0;
}

void Module::FreeBuffer() {
    delete[] m_buffer;
    m_buffer = nullptr;
}

void Module::EnterSilence() {
    SetProcessFunction<&Module::ProcessOff>();
    Pin(kDelayOut)->TransmitStatus(SampleClock(), PS_ONE_CHANGE);
    // One block of zeros goes out before ProcessOff requests sleep: with a block size of 256,
    // calls of 100, 100 and 56 frames leave 156, 56 and 0.
    m_silenceCountdown = m_blockSize;
}

void Module::ChooseProcess() {
    const bool noFeedback = m_feedbackValue == 0.0f;
    if (m_mode == 0) {
        if (noFeedback) {
            SetProcessFunction<&Module::ProcessStatic>();
        } else {
            SetProcessFunction<&Module::ProcessStaticFeedback>();
        }
    } else if (m_feedbackStreaming) {
        // This variant also serves a constant time, since it reads both pins per sample.
        SetProcessFunction<&Module::ProcessModTimeModFeedback>();
    } else if (!m_timeStreaming) {
        if (noFeedback) {
            SetProcessFunction<&Module::ProcessConstTime>();
        } else {
            SetProcessFunction<&Module::ProcessConstTimeFeedback>();
        }
    } else if (noFeedback) {
        SetProcessFunction<&Module::ProcessModTime>();
    } else {
        SetProcessFunction<&Module::ProcessModTimeFeedback>();
    }
}
