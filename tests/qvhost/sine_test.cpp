// The sine the generators play: within a rounding step (2^-52) of the long
// double sine everywhere, exact where the wave crosses zero or peaks, and
// odd and periodic to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "sine.h"

namespace {

constexpr long double kTwoPiLong = 6.283185307179586476925286766559005768L;

// Whole cycles taken off exactly first, so a large count loses nothing.
long double Reference(double cycles) {
    const long double phase = static_cast<long double>(cycles) - std::floor(static_cast<long double>(cycles));
    return std::sin(kTwoPiLong * phase);
}

// Phases where a sine built on a radian argument goes wrong: near the zero
// crossings, the peaks and a rounding step off them, small and huge counts
// of whole cycles.
const double kPhases[] = {1e-300, 1e-17, 1e-9, 0.1, 0.125, 0.2499999999, 0.25000000001, 0.3, 0.375,
                          0.4999999999, 0.5000000001, 0.6, 0.7499999999, 0.8, 0.9999999999, 25.5 + 1e-12,
                          3264.0 * 250.0 / 32000.0, 1000.0 * 47.0 / 48000.0, 1e6 + 0.3};

TEST(Sine, StaysWithinARoundingStepOfTheLongDoubleSine) {
    const double step = std::numeric_limits<double>::epsilon();
    for (double phase : kPhases) {
        EXPECT_NEAR(static_cast<long double>(qvcli::SineOfCycles(phase)), Reference(phase), step) << phase;
    }
    uint64_t x = 0x243F6A8885A308D3ull;
    for (int i = 0; i < 100000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const double phase = static_cast<double>(x >> 11) * 0x1.0p-53 * 64.0 - 32.0;
        ASSERT_NEAR(static_cast<long double>(qvcli::SineOfCycles(phase)), Reference(phase), step) << phase;
    }
}

TEST(Sine, IsExactAtTheZeroCrossingsAndPeaks) {
    struct Point {
        double cycles;
        double sine;
    };
    const Point points[] = {{0.0, 0.0}, {0.25, 1.0}, {0.5, 0.0}, {0.75, -1.0}, {1.0, 0.0},
                            {-0.25, -1.0}, {25.5, 0.0}, {1e9 + 0.25, 1.0}, {-7.75, 1.0}};
    for (const Point& p : points) EXPECT_EQ(qvcli::SineOfCycles(p.cycles), p.sine) << p.cycles;
}

TEST(Sine, IsOddAndPeriodicToTheBit) {
    // Dyadic phases, so that the shifted phases are exact too.
    const double phases[] = {0.0625, 0.1171875, 0.1875, 0.2265625, 0.3125, 0.4375, 0.0000152587890625};
    for (double phase : phases) {
        const double sine = qvcli::SineOfCycles(phase);
        EXPECT_EQ(qvcli::SineOfCycles(phase + 0.5), -sine) << phase;
        EXPECT_EQ(qvcli::SineOfCycles(0.5 - phase), sine) << phase;
        EXPECT_EQ(qvcli::SineOfCycles(phase + 3.0), sine) << phase;
    }
}

}  // namespace
