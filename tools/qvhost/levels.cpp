/*
 * Measures sample blocks and prints the summary of a finished render. Level::Add folds each block
 * into a running peak, sum of squares and count, from which Rms and LevelText make the readings.
 * PrintSummary joins these levels, found by node number and pin index, with the engine's timing
 * and sleep figures. Engine::Run fills in those figures only at its end, so the summary has to
 * come after it.
 */
#include "levels.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "pins.h"
#include "text_table.h"

namespace qvcli {

// Adds n samples to the totals; n may be 0, which changes nothing. The members are written only
// after the quick pass has proved good, so the slow pass never counts a block twice.
void Level::Add(const float* s, size_t n) {
    // Eight independent lanes, no branches: a block's squares summed in
    // float are exact enough for a three-digit reading. A NaN or infinity
    // shows in the lanes' results; only then is the block gone through again
    // sample by sample, counting what is not finite.
    // The lanes are two four-float vectors so they stay in registers and
    // each step is one vector operation per half.
    using Quad = float __attribute__((vector_size(4 * sizeof(float))));
    constexpr size_t kLanes = 8;
    constexpr float kLargest = std::numeric_limits<float>::max();
    Quad top_quads[2] = {};
    Quad sum_quads[2] = {};
    // The part that fills all lanes; with n = 20 it is 16, and the last 4 samples go through the
    // plain loop below.
    const size_t whole = n - n % kLanes;
    for (size_t i = 0; i < whole; i += kLanes) {
        for (size_t h = 0; h < 2; ++h) {
            Quad v;
            // Copied with memcpy because s need not have the alignment a Quad requires.
            std::memcpy(&v, s + i + 4 * h, sizeof v);
            const Quad magnitude = v < 0.0f ? -v : v;
            top_quads[h] = magnitude > top_quads[h] ? magnitude : top_quads[h];
            sum_quads[h] += v * v;
        }
    }
    float tops[kLanes];
    float sums[kLanes];
    std::memcpy(tops, top_quads, sizeof tops);
    std::memcpy(sums, sum_quads, sizeof sums);
    float top = 0.0f, sum = 0.0f;
    for (size_t l = 0; l < kLanes; ++l) {
        top = std::max(top, tops[l]);
        sum += sums[l];
    }
    for (size_t i = whole; i < n; ++i) {
        top = std::max(top, std::fabs(s[i]));
        sum += s[i] * s[i];
    }
    // Both tests are needed. A NaN loses every comparison and so never reaches top, but it makes
    // sum NaN, which fails here. Large finite samples land in the slow pass too: 1e20 squared
    // overflows a float.
    if (top <= kLargest && sum <= kLargest) {
        peak = std::max(peak, static_cast<double>(top));
        sum_squares += sum;
        count += n;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const float v = s[i];
        const float magnitude = std::fabs(v);
        // Written as a negation so that NaN, for which any comparison is false, is counted along
        // with the infinities.
        if (!(magnitude <= kLargest)) {
            ++not_finite;
            continue;
        }
        peak = std::max(peak, static_cast<double>(magnitude));
        // Widened before multiplying, so the square of a large finite float does not overflow.
        sum_squares += static_cast<double>(v) * v;
        ++count;
    }
}

double Level::Rms() const { return count > 0 ? std::sqrt(sum_squares / static_cast<double>(count)) : 0.0; }

namespace {

// Three significant digits, trailing zeros kept ("5.00", "288").
std::string ThreeDigits(double v) {
    // The # flag keeps trailing zeros but also a bare point: 288 prints as "288.", hence the
    // pop_back below.
    char text[32];
    std::snprintf(text, sizeof text, "%#.3g", v);
    std::string out = text;
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

}  // namespace

// Sample levels are shown in volts, ten per unit, and in dB relative to 1.0: 0.5 gives "5.00 V
// (-6.0 dBFS)". Other outputs get the bare number.
std::string LevelText(double v, bool samples) {
    if (!samples) return ThreeDigits(v);
    if (v <= 0.0) return "0 V (-inf dBFS)";
    const double db = 20.0 * std::log10(v);
    char text[32];
    // Tiny values are set to zero, or a level just below full scale would read "-0.0".
    std::snprintf(text, sizeof text, " V (%.1f dBFS)", std::fabs(db) < 0.05 ? 0.0 : db);
    return ThreeDigits(v * 10.0) + text;
}

namespace {

std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Audio time over computing time: 60 s made in 0.5 s is "120x", in 8 s "7.5x". With no time
// measured there is nothing to divide by.
std::string Factor(double audio_seconds, double module_seconds) {
    if (module_seconds <= 0.0) return "-";
    const double f = audio_seconds / module_seconds;
    return (f >= 100.0 ? Fixed(f, 0) : Fixed(f, 1)) + "x";
}

}  // namespace

void PrintSummary(std::ostream& out, const Engine& engine, const Levels& levels, uint32_t length,
                  double sample_rate, double wall_seconds) {
    const double seconds = length / sample_rate;
    out << "rendered " << Fixed(seconds, 3) << " s (" << length << " samples at " << sample_rate << " Hz) in "
        << Fixed(wall_seconds, 3) << " s, " << Factor(seconds, wall_seconds) << " real time\n";
    TextTable table;
    table.Column("instance");
    table.Column("module");
    table.Column("x real time", TextTable::Align::kRight);
    table.Column("asleep", TextTable::Align::kRight);
    table.Column("output");
    table.Column("peak", TextTable::Align::kRight);
    table.Column("RMS", TextTable::Align::kRight);
    for (size_t k : engine.order()) {
        const qvhost::Instance& instance = engine.instance(k);
        const NodeStats& stats = engine.stats(k);
        const double asleep = stats.slept_samples / sample_rate;
        const std::string asleep_text =
            Fixed(asleep, 3) + " s (" + Fixed(length > 0 ? 100.0 * stats.slept_samples / length : 0.0, 0) + "%)";
        std::vector<std::string> first = {engine.name(k), instance.plugin().description().identity.id,
                                          Factor(seconds, stats.module_seconds), asleep_text};
        bool any = false;
        for (const qvhost::PinInfo& pin : instance.pins()) {
            if (pin.direction != DR_OUT) continue;
            // Only an instance's first output row carries its name and figures; further outputs
            // get four blank cells in their place.
            std::vector<std::string> row = any ? std::vector<std::string>(4) : first;
            auto it = levels.find({k, pin.index});
            // An output with no recorded level is shown as zero.
            const Level level = it != levels.end() ? it->second : Level();
            row.push_back(pin.name);
            const bool samples = pin.datatype == DT_FSAMPLE;
            row.push_back(LevelText(level.peak, samples));
            row.push_back(LevelText(level.Rms(), samples) +
                          (level.not_finite > 0 ? ", " + std::to_string(level.not_finite) + " not finite" : ""));
            table.Row(row);
            any = true;
        }
        // A module without outputs still gets a row for its timing, filled up to the seven
        // columns.
        if (!any) {
            first.insert(first.end(), {"-", "", ""});
            table.Row(first);
        }
    }
    table.Print(out);
}

}  // namespace qvcli
