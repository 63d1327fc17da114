/*
 * Records gated audio through a WaveFile, gathering frames so that they are written in blocks of
 * kBlockFrames. OnPinChange updates the settings and lets SelectProcess install recording or
 * sleep, while ProcessRecord and ProcessGateWatch swap each other in as a streaming gate closes
 * and opens. A non-null m_writer marks a recording in progress: ProcessRecord creates it on
 * demand, and FinishRecording writes the last m_fill frames, finalizes and drops it. A pause
 * touches neither, so the next open stretch continues the same recording.
 */
#include "Module.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

enum Pin : int32_t { kGate, kInputL, kInputR, kRecordStop, kWaveFile, kFileFormat, kPinCount };
enum RecordStop : int16_t { kStop = 0, kRecord = 1 };

// The host never sends a rate below 1 Hz; anything unusable records as 1 Hz
// rather than making the header's arithmetic undefined.
int32_t WholeHertz(float rate) {
    // Written as a negation so that NaN, for which the comparison is false, also ends here.
    if (!(rate >= 1.0f)) return 1;
    // 2147483520 is the largest float below 2^31; from 2^31 on, the cast to int32_t would be
    // undefined.
    if (rate >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rate);
}

// real-time: the first frame from `from` on whose gate is not `open` (open
// means above zero; NaN is closed), or end; four gate values per test.
int32_t RunEnd(const float* gate, int32_t from, int32_t end, bool open) {
    const int wanted = open ? 0xF : 0;
    int32_t i = from;
    for (; i + 4 <= end; i += 4) {
        const __m128 above = _mm_cmpgt_ps(_mm_loadu_ps(gate + i), _mm_setzero_ps());
        // A mixed group is left to the scalar loop, which finds the exact frame: with open wanted,
        // gates 1, 1, 0, 1 give mask 11, not 15, and the loop stops at offset 2.
        if (_mm_movemask_ps(above) != wanted) break;
    }
    while (i < end && (gate[i] > 0.0f) == open) ++i;
    return i;
}

// real-time: a gate that does not stream holds one value for the whole call.
int32_t OpenUntil(const float* gate, int32_t from, int32_t end) {
    return gate[from] > 0.0f ? end : from;
}

}  // namespace

Module::Module(QVHostCallback callback, void* host_data) : QVModule_base(callback, host_data) {}

Module::~Module() { FinishRecording(); }

bool Module::GetPinProperties(int32_t index, QVPinProperties* p) {
    switch (index) {
    case kGate:
        *p = {&m_gate, DR_IN, DT_FSAMPLE, "Gate", "0", nullptr, 0, 0};
        return true;
    case kInputL:
        *p = {&m_inputL, DR_IN, DT_FSAMPLE, "Input L (mono)", nullptr, nullptr, 0, 0};
        return true;
    case kInputR:
        *p = {&m_inputR, DR_IN, DT_FSAMPLE, "Input R", nullptr, nullptr, 0, 0};
        return true;
    case kRecordStop:
        *p = {&m_recordStop, DR_IN, DT_CHOICE, "Record/Stop", "0", "Stop, Record", 0, 0};
        return true;
    case kWaveFile:
        *p = {&m_fileNameText, DR_IN, DT_STRING, "Wave File in", nullptr, "wav", IO_FILE_PATH, 0};
        return true;
    case kFileFormat:
        *p = {&m_fileFormat, DR_IN, DT_CHOICE, "File Format", "0",
              "16-bit stereo PCM,16-bit mono PCM,24-bit stereo PCM,24-bit mono PCM", 0, 0};
        return true;
    default:
        return false;
    }
}

void Module::Open() {
    SetProcessFunction<&Module::ProcessRecord>();
    QVModule_base::Open();
    // A failed allocation leaves a null pointer, on which ProcessRecord returns before it creates
    // a writer.
    m_bufferL.reset(new (std::nothrow) float[kBlockFrames]());
    m_bufferR.reset(new (std::nothrow) float[kBlockFrames]());
    m_sampleRateHz = WholeHertz(SampleRate());
}

void Module::Close() { FinishRecording(); }

void Module::FinishRecording() {
    if (!m_writer) return;
    // The partial block must go out before Finalize: after 2500 open frames, two full blocks are
    // already written and 452 frames wait here.
    if (m_bufferL && m_bufferR) m_writer->WriteFrames(m_bufferL.get(), m_bufferR.get(), m_fill);
    m_writer->Finalize();
    m_writer.reset();
}

void Module::OnPinChange(QVPin* pin) {
    switch (pin->m_index) {
    case kRecordStop:
        if (m_recordStop == kStop) FinishRecording();
        break;
    case kWaveFile:
        // Ends the recording under the old name; the next ProcessRecord call builds a writer with
        // the new one.
        FinishRecording();
        CallHost(HC_FILE_PATH, kWaveFile, WaveFile::kMaxPathBytes, m_fileName);
        // Whatever the host wrote, the name ends inside the buffer.
        m_fileName[WaveFile::kMaxPathBytes - 1] = '\0';
        break;
    case kFileFormat:
        // These values are read when ProcessRecord creates a writer, so a change during a
        // recording applies to the next one.
        switch (m_fileFormat) {
        case 1: m_bitsPerSample = 16; m_channels = 1; break;
        case 2: m_bitsPerSample = 24; m_channels = 2; break;
        case 3: m_bitsPerSample = 24; m_channels = 1; break;
        default: m_bitsPerSample = 16; m_channels = 2; break;
        }
        break;
    default:
        break;
    }
    SelectProcess();
}

void Module::SelectProcess() {
    bool streaming = false;
    for (int32_t i = kGate; i < kPinCount; ++i) streaming |= Pin(i)->m_status == PS_STREAMING;
    m_gateStreams = Pin(kGate)->m_status == PS_STREAMING;
    m_watchGate = m_recordStop == kRecord && m_gateStreams;
    if (streaming && m_recordStop == kRecord) {
        SetProcessFunction<&Module::ProcessRecord>();
    } else {
        SetProcessFunction<&Module::ProcessPaused>();
    }
}

void Module::InstallPause() {
    if (m_watchGate) {
        SetProcessFunction<&Module::ProcessGateWatch>();
    } else {
        SetProcessFunction<&Module::ProcessPaused>();
    }
}

// real-time: gated runs are copied whole into the blocks (or written straight from
// the inputs where a whole block lies there), one file write per full block.
void Module::ProcessRecord(int32_t bufferOffset, int32_t sampleFrames) {
    if (!m_bufferL || !m_bufferR || !m_gate || !m_inputL || !m_inputR) return;
    if (!m_writer) {
        m_writer.reset(new (std::nothrow) WaveFile(m_sampleRateHz, m_bitsPerSample, m_channels,
                                                   m_fileName));
        // FinishRecording leaves m_fill as it was, and that old count must not carry into a new
        // recording.
        m_fill = 0;
        if (!m_writer) return;
    }
    const float* gate = m_gate;
    const float* inputL = m_inputL;
    const float* inputR = m_inputR;
    float* bufferL = m_bufferL.get();
    float* bufferR = m_bufferR.get();
    int32_t fill = m_fill;
    bool paused = false;
    const int32_t end = bufferOffset + sampleFrames;
    for (int32_t i = bufferOffset; i < end;) {
        const int32_t runEnd =
            m_gateStreams ? RunEnd(gate, i, end, true) : OpenUntil(gate, i, end);
        while (i < runEnd) {
            // fill must be 0 here, or these frames would be written ahead of older ones still in
            // the buffers.
            if (fill == 0 && runEnd - i >= kBlockFrames) {
                // A whole block that lies in the inputs is written from there.
                m_writer->WriteFrames(inputL + i, inputR + i, kBlockFrames);
                i += kBlockFrames;
                continue;
            }
            // With fill at 1000 and 100 open frames, 24 complete the block and the next pass
            // copies the other 76 to its start.
            const int32_t count = std::min(runEnd - i, kBlockFrames - fill);
            std::memcpy(bufferL + fill, inputL + i, sizeof(float) * static_cast<size_t>(count));
            std::memcpy(bufferR + fill, inputR + i, sizeof(float) * static_cast<size_t>(count));
            fill += count;
            i += count;
            if (fill == kBlockFrames) {
                m_writer->WriteFrames(bufferL, bufferR, kBlockFrames);
                fill = 0;
            }
        }
        if (i < end) {
            // Stays set even if the gate reopens within this call; ProcessGateWatch then finds the
            // gate open at its first frame and hands over the whole call.
            paused = true;
            i = m_gateStreams ? RunEnd(gate, i, end, false) : end;
        }
    }
    m_fill = fill;
    if (paused) InstallPause();
}

void Module::ProcessPaused(int32_t, int32_t) { RequestSleep(); }

// real-time: scans the streaming gate for its next rise.
void Module::ProcessGateWatch(int32_t bufferOffset, int32_t sampleFrames) {
    const float* gate = m_gate;
    if (!gate) return;
    const int32_t end = bufferOffset + sampleFrames;
    const int32_t rise = RunEnd(gate, bufferOffset, end, false);
    if (rise < end) {
        // Installed before the direct call, because ProcessRecord may install the pause again if
        // the gate closes later in these frames. With offset 0, 512 frames and a rise at 100, it
        // records from 100 with 412 frames left.
        SetProcessFunction<&Module::ProcessRecord>();
        ProcessRecord(rise, end - rise);
    }
}
