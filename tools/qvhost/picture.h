// A PNG of rendered signals: one labelled waveform per track on a shared
// time axis, audio tracks with a spectrogram below their waveform.
#pragma once

#include <string>
#include <vector>

namespace qvcli {

struct Track {
    std::string title;
    std::vector<float> samples;
    bool volts = true;           // sample units (1.0 = 10 V); else plain values
    bool spectrogram = false;
};

// Audio is what crosses its mean more than 40 times a second (so has
// content above 20 Hz); gates, steps and slow control signals do not.
bool LooksLikeAudio(const std::vector<float>& samples, double sample_rate);

// Written under a temporary name and renamed; RunFailure when it cannot be.
void WritePicture(const std::string& path, const std::string& heading, const std::vector<Track>& tracks,
                  double sample_rate);

}  // namespace qvcli
