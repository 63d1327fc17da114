#include "Module.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "WaveFile.h"

namespace {

struct PinDescription {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* default_value;
    const char* datatype_extra;
    int32_t flags;
};

constexpr PinDescription kPins[] = {
    {"Gate", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Rewind", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Wave File in", DR_IN, DT_STRING, nullptr, "wav", IO_FILE_PATH},
    {"File Pos", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Start Adj", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"End Adj", DR_IN, DT_FSAMPLE, "10", nullptr, 0},
    {"Pitch", DR_IN, DT_FSAMPLE, "5", nullptr, 0},
    {"Direction", DR_IN, DT_CHOICE, "0", "Fwd,Rev", 0},
    {"Repeat", DR_IN, DT_CHOICE, "0", "Off,On", 0},
    {"Output L", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Output R", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"File Pos", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Rewind Mode", DR_PARAMETER, DT_CHOICE, "0", "Full,File Pos", 0},
    {"Gate Mode", DR_PARAMETER, DT_CHOICE, "0", "Off/On,Trigger", 0},
};
constexpr int32_t kPinCount = sizeof kPins / sizeof kPins[0];

// Entry i stands for the Pitch value i/256 − 1 (−10 V … +10 V) and holds
// 2^(10·(i/256 − 1) − 5). Splitting off the whole octaves keeps the entries
// that are exact powers of two exact whatever the maths library.
void FillPitchTable(float* table) {
    for (int i = 0; i < Module::kPitchEntries; ++i) {
        const double exponent = (10.0 * i - 3840.0) / 256.0;
        const double octaves = std::floor(exponent);
        table[i] = static_cast<float>(
            std::ldexp(std::pow(2.0, exponent - octaves), static_cast<int>(octaves)));
    }
}

}  // namespace

Module::Module(QVHostCallback callback, void* host_data) : QVModule_base(callback, host_data) {}

Module::~Module() { delete m_file; }

bool Module::GetPinProperties(int32_t index, QVPinProperties* properties) {
    if (index < 0 || index >= kPinCount || !properties) return false;
    void* const members[kPinCount] = {
        &m_gateIn, &m_rewindIn,  &m_fileText,   &m_filePosIn, &m_startIn,
        &m_endIn,  &m_pitchIn,   &m_direction,  &m_repeat,    &m_outL,
        &m_outR,   &m_filePosOut, &m_rewindMode, &m_gateMode,
    };
    const PinDescription& pin = kPins[index];
    properties->variable_address = members[index];
    properties->direction = pin.direction;
    properties->datatype = pin.datatype;
    properties->name = pin.name;
    properties->default_value = pin.default_value;
    properties->datatype_extra = pin.datatype_extra;
    properties->flags = pin.flags;
    return true;
}

void Module::Open() {
    // Some process function must be in place before the first pin change picks one.
    SetProcessFunction<&Module::ProcessTriggerOnce>();
    QVModule_base::Open();
    m_blockSize = BlockSize();
    m_hostSampleRate = SampleRate();
    std::fill(std::begin(m_windowL), std::end(m_windowL), 0.0f);
    std::fill(std::begin(m_windowR), std::end(m_windowR), 0.0f);
    FillPitchTable(m_pitchTable);
}

void Module::OnPinChange(QVPin* pin) {
    if (!pin) return;
    if (pin->m_index == kFilePin) {
        delete m_file;
        m_file = nullptr;
        // A host that writes nothing leaves an empty name rather than the old
        // one; the last byte is terminated whatever the host wrote.
        m_fileName[0] = '\0';
        CallHost(HC_FILE_PATH, kFilePin, kFileNameBytes, m_fileName);
        m_fileName[kFileNameBytes - 1] = '\0';
        m_position = 0.0;
        m_windowStart = 0;
        m_windowEnd = 0;
        m_stoppedAtBound = false;
    }
    if (pin->m_index == kDirectionPin) {
        const bool reverse = m_direction != 0;
        if ((reverse && m_speed > 0.0f) || (!reverse && m_speed < 0.0f)) m_speed = -m_speed;
    }

    int32_t strongest = PS_ONE_CHANGE;
    for (int32_t i = 0; i <= kLastInputPin; ++i) strongest = std::max(strongest, Pin(i)->m_status);
    m_inputStreaming = strongest >= PS_STREAMING;
    m_streamingControls = 0;
    for (int p = 0; p < kControlCount; ++p) {
        if (Pin(kControlPins[p])->m_status == PS_STREAMING) m_streamingControls |= 1u << p;
    }
    if (m_inputStreaming) {
        InstallSelected();
    } else {
        SetProcessFunction<&Module::ProcessSilenceWatch>();
    }

    ReportOutputs(PS_STREAMING);
}

void Module::ReportOutputs(int32_t status) {
    const uint32_t clock = SampleClock();
    for (int32_t i = kFirstOutputPin; i <= kLastOutputPin; ++i) Pin(i)->TransmitStatus(clock, status);
}

void Module::InstallSelected() {
    const bool trigger = m_gateMode != 0;
    const bool loop = m_repeat != 0;
    if (trigger) {
        if (loop) {
            SetProcessFunction<&Module::ProcessTriggerLoop>();
        } else {
            SetProcessFunction<&Module::ProcessTriggerOnce>();
        }
    } else if (loop) {
        SetProcessFunction<&Module::ProcessGateLoop>();
    } else {
        SetProcessFunction<&Module::ProcessGateOnce>();
    }
}

// The file is opened on the first process call after a name change, so that
// the host's processing thread is the only one that touches it.
void Module::LoadFile(bool clearTrigger) {
    if (clearTrigger) m_triggered = false;
    SetLength(0);
    m_prevPitch = std::nanf("");  // stale: the first playing sample recomputes the speed
    m_file = new (std::nothrow) WaveFile();
    if (!m_file || m_file->Open(m_fileName) != WaveFile::kOpenOk) return;

    SetLength(m_file->FrameCount());
    m_rateRatio = 1.0f;
    // A host rate below 1 Hz (or not a number) has no meaning; the file then
    // plays one frame per sample rather than at an unbounded speed.
    if (m_hostSampleRate >= 1.0f) {
        m_rateRatio = static_cast<float>(m_file->SampleRate()) / m_hostSampleRate;
    }
    // The first read sizes the file's conversion buffer. A read at the end of
    // the data converts nothing, so doing it here keeps allocation out of
    // play without touching the window.
    m_file->SeekFrame(m_file->FrameCount());
    m_file->ReadFrames(m_windowL + 1, m_windowR + 1, kRefillFrames);
}

// The reciprocal exists only for more than one frame; a shorter file maps
// every control value to frame 0.
void Module::SetLength(int32_t frameCount) {
    m_frameCount = frameCount;
    m_lastFrame = 0.0f;
    m_lastFrameInv = 0.0f;
    if (frameCount > 1) {
        m_lastFrame = static_cast<float>(frameCount - 1);
        m_lastFrameInv = 1.0f / m_lastFrame;
    }
}
