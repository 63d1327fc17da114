// A PNG of rendered signals: one labelled waveform per track on a shared
// time axis, audio tracks with a spectrogram below their waveform. Tracks
// are taken in as they render and keep a fixed amount whatever the length:
// the extremes of every pixel column and one spectrum column per pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvcli {

class TrackRecorder {
public:
    // `volts`: sample units (1.0 = 10 V), which may get a spectrogram;
    // otherwise plain values. `length`: the samples that will arrive.
    TrackRecorder(std::string title, bool volts, uint32_t length, double sample_rate);
    ~TrackRecorder();
    TrackRecorder(const TrackRecorder&) = delete;
    TrackRecorder& operator=(const TrackRecorder&) = delete;

    void Add(const float* samples, size_t count);
    // Completes the last spectrum columns; call once all samples are in.
    void Finish();
    // Audio is what crosses its own slow average more than 40 times a second
    // (content above 20 Hz); gates, steps and slow control signals do not.
    bool LooksLikeAudio() const;
    bool HasSpectrogram() const;  // sample units that look like audio

    struct State;
    const State& state() const { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Why this build draws no pictures, in words; null when it draws them.
const char* NoPicturesReason();

// Written under a temporary name and renamed; RunFailure when it cannot be.
// Finishes every track.
void WritePicture(const std::string& path, const std::string& heading,
                  const std::vector<TrackRecorder*>& tracks, double sample_rate);

}  // namespace qvcli
