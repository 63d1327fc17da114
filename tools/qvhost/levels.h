// Levels of rendered outputs and the summary table printed after a run.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"

namespace qvcli {

struct Level {
    double peak = 0.0;         // largest magnitude, sample units
    double sum_squares = 0.0;
    uint64_t count = 0;
    uint64_t not_finite = 0;   // NaN and infinite samples (left out of peak and RMS)
    void Add(const float* samples, size_t count);
    double Rms() const;
};

// "5.00 V (-6.0 dBFS)" for sample outputs (1.0 = 10 V); other outputs
// carry their own values ("4.81").
std::string LevelText(double value, bool samples);

using Levels = std::map<std::pair<size_t, int32_t>, Level>;  // (node, output pin)

// One row per output of every instance: real-time factor and time asleep
// of the instance, peak and RMS of the output.
void PrintSummary(std::ostream& out, const Engine& engine, const Levels& levels, uint32_t length,
                  double sample_rate, double wall_seconds);

}  // namespace qvcli
