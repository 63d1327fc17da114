/*
 * Produces repeatable numbers from a seed. Rng's draws take their bits from Next, which advances a
 * single word of state, so adding or reordering draws changes what later ones return.
 */
#include "rng.h"

namespace qvvalidate {

uint64_t Mix(uint64_t a, uint64_t b) {
    uint64_t z = a ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t HashText(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ULL;
    }
    return h;
}

uint64_t Rng::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint32_t Rng::Below(uint32_t n) {
    // Scales the upper 32 bits by n: with n = 6, an upper half of 0x80000000 gives 3.
    return static_cast<uint32_t>(((Next() >> 32) * static_cast<uint64_t>(n)) >> 32);
}

int32_t Rng::Range(int32_t lo, int32_t hi) {
    // This returns without a draw, so the state does not advance.
    if (hi <= lo) return lo;
    // Needs 64 bits: the full int32_t range has a span of 2^32.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return static_cast<int32_t>(lo + static_cast<int64_t>(Next() % span));
}

// Keeps 53 bits, as many as a double holds exactly, and divides by 2^53, so the result stays below
// 1.
double Rng::Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

float Rng::Uniform(float lo, float hi) {
    return static_cast<float>(lo + (static_cast<double>(hi) - lo) * Unit());
}

}  // namespace qvvalidate
