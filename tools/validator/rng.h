// A small, fully specified random generator (SplitMix64), so that one seed
// gives the same sequence on every platform and standard library.
#pragma once

#include <cstdint>
#include <string>

namespace qvvalidate {

// Combines two values into a well-mixed seed.
uint64_t Mix(uint64_t a, uint64_t b);
// A stable 64-bit hash of a text (FNV-1a).
uint64_t HashText(const std::string& text);

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}

    uint64_t Next();
    // Uniform in [0, n); 0 when n is 0.
    uint32_t Below(uint32_t n);
    // Uniform in [lo, hi], both included.
    int32_t Range(int32_t lo, int32_t hi);
    // Uniform in [0, 1).
    double Unit();
    float Uniform(float lo, float hi);
    bool Chance(double p) { return Unit() < p; }
    // A seed for an independent stream.
    uint64_t Fork() { return Mix(Next(), 0x5eedf00dULL); }

private:
    uint64_t state_;
};

}  // namespace qvvalidate
