#include "sine.h"

#include <array>
#include <cmath>

namespace qvcli {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Taylor terms of the sine, (-1)^k / (2k+1)!, and of the cosine,
// (-1)^k / (2k)!, folded by the compiler. Up to π/4 the first term left
// out, below (π/4)^20 / 20!, is under 1e-20.
constexpr int kTermCount = 10;
constexpr std::array<double, kTermCount> TaylorTerms(int first_power) {
    std::array<double, kTermCount> terms{};
    double term = 1.0;
    for (int p = 2; p <= first_power; ++p) term /= p;
    for (int k = 0; k < kTermCount; ++k) {
        terms[k] = term;
        const int power = first_power + 2 * k;
        term = -term / ((power + 1.0) * (power + 2.0));
    }
    return terms;
}
constexpr std::array<double, kTermCount> kSineTerms = TaylorTerms(1);
constexpr std::array<double, kTermCount> kCosineTerms = TaylorTerms(0);

// Σ terms[k] · x2^k, by Horner's rule.
double Series(const std::array<double, kTermCount>& terms, double x2) {
    double sum = terms[kTermCount - 1];
    for (int k = kTermCount - 2; k >= 0; --k) sum = sum * x2 + terms[k];
    return sum;
}

}  // namespace

// Whole cycles go first, and the phase folds into the first eighth of the
// wave or the second by steps that are exact in double precision: only the
// sine or the cosine up to π/4 is computed, by additions and
// multiplications alone. So the wave is exactly 0 and ±1 where it crosses
// zero and peaks.
double SineOfCycles(double cycles) {
    double phase = cycles - std::floor(cycles);  // [0, 1)
    const bool second_half = phase >= 0.5;
    if (second_half) phase -= 0.5;
    if (phase > 0.25) phase = 0.5 - phase;  // [0, 0.25]
    double sine;
    if (phase <= 0.125) {
        const double x = kTwoPi * phase;
        sine = x * Series(kSineTerms, x * x);
    } else {
        const double y = kTwoPi * (0.25 - phase);
        sine = Series(kCosineTerms, y * y);
    }
    return second_half ? -sine : sine;
}

}  // namespace qvcli
