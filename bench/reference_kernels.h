// The reference loops both benchmark programs time the modules beside,
// built once per instruction-set path (reference_kernels_path.cpp, compiled
// with that path's flags) so that a build pinned to a path is compared with
// loops the compiler made for the same instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hall8_reference.h"

namespace refkernels {

enum class Path { kSse2, kAvx2, kAvx512 };
inline constexpr Path kPaths[] = {Path::kSse2, Path::kAvx2, Path::kAvx512};

const char* PathName(Path path);  // "sse2", "avx2", "avx512"
// The compiler flag the path's kernels are built with ("-mavx2").
const char* PathFlag(Path path);
// False, with *why, when this processor lacks the path's instructions.
bool CpuRuns(Path path, const char** why = nullptr);
// The widest path this processor runs: the one the shipped files take.
Path WidestPath();

// A ring as the delay keeps it: a power-of-two size, written at a
// descending index that is masked before every use.
struct Ring {
    float* samples;
    int32_t mask;
    int32_t write;
};

// A zeroed ring of `size` (a power of two) samples and the kernels' view of it.
struct RingBuffer {
    std::vector<float> samples;
    Ring ring;
    explicit RingBuffer(int32_t size)
        : samples(static_cast<std::size_t>(size), 0.0f), ring{samples.data(), size - 1, 0} {}
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;
};

// Block-sized arrays in one allocation, each on a cache line of its own and
// at a different offset within a 4 KB page: separately allocated 4 KB
// blocks tend to start at nearly the same page offset, and then a load from
// one waits on earlier stores to another whose addresses match in their low
// bits only.
class Blocks {
public:
    Blocks(int32_t count, int32_t length)
        : stride_(Stride(count, length)),
          storage_(static_cast<std::size_t>(stride_) * count + 16, 0.0f) {}
    float* operator[](int32_t i) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
        const uintptr_t aligned = (base + 63) & ~uintptr_t{63};
        return reinterpret_cast<float*>(aligned) + static_cast<std::size_t>(stride_) * i;
    }

private:
    // Whole pages for each block, then a part of a page that spreads the
    // blocks' starts evenly over it.
    static int32_t Stride(int32_t count, int32_t length) {
        const int32_t page = 1024;  // floats
        return (length + page - 1) / page * page + page / count + 16;
    }
    int32_t stride_;
    std::vector<float> storage_;
};

// A file player cut down to the work its playback cannot leave out: refill
// reads of 1023 16-bit stereo frames into a window of two channel arrays,
// and the output loops. It plays forward at a fixed speed from frame 0 and
// goes back to frame 0 when a step reaches `end`.
inline constexpr int32_t kPlayerRefillFrames = 1023;
inline constexpr int32_t kPlayerSlots = kPlayerRefillFrames + 1;

struct Player {
    // Reads up to `frames` frames from frame `at` on into `to` and returns
    // how many arrived.
    int32_t (*read)(void* file, int32_t at, int16_t* to, int32_t frames);
    void* file;
    int16_t* raw;  // two samples for each of kPlayerRefillFrames frames
    // kPlayerSlots each: slot 0 carries the frame before the run in slots 1 on.
    float* left;
    float* right;
    double speed;    // frames per output sample, above 0
    double end;      // the bound a step wraps at
    double inverse;  // the file position output per frame
    double position = 0.0;
    int32_t window_start = 0;  // the run read: frames [window_start, window_end)
    int32_t window_end = 0;
};

// The guarded feedback sum and the interpolation of the delay, in its own
// order: ((y * g - guard) + guard) + stored, newer + f * (older - newer), in
// double precision.
struct Kernels {
    // A float copy of the block between distinct arrays.
    void (*copy)(float* __restrict out, const float* __restrict in, int32_t frames);
    // The bits of both blocks ORed together: the reads an idle test of two
    // buffers cannot do without.
    uint32_t (*scan_both)(const float* a, const float* b, int32_t frames);

    // Plain per-sample ring loops of the moving delays: store the input,
    // read interpolated at `time[n] * scale` samples behind it, with feedback
    // add the guarded product of the output and the gain to the stored sample.
    void (*interpolated_loop)(Ring& ring, const float* in, float* out, int32_t frames,
                              const float* time, float scale);
    void (*interpolated_feedback_loop)(Ring& ring, const float* in, float* out, int32_t frames,
                                       const float* time, float scale, double gain);
    void (*interpolated_streamed_feedback_loop)(Ring& ring, const float* in, float* out,
                                                int32_t frames, const float* time, float scale,
                                                const float* gain);

    // Arithmetic floors: the per-sample work of a fixed-delay variant over
    // contiguous arrays, no ring, masks or reversal. `delayed[n]` is the
    // sample read for n; the interpolating forms read history[n + 1] (newer)
    // and history[n] (older), `frames + 1` of them. The static delay takes
    // its feedback gain per sample, the constant-time one once per call.
    void (*static_sum)(const float* __restrict in, const float* __restrict delayed,
                       float* __restrict stored, float* __restrict out, int32_t frames);
    void (*static_feedback_sum)(const float* __restrict in, const float* __restrict delayed,
                                const float* __restrict gain, float* __restrict stored,
                                float* __restrict out, int32_t frames);
    void (*interpolated_sum)(const float* __restrict in, const float* __restrict history,
                             float* __restrict stored, float* __restrict out, int32_t frames,
                             float fraction);
    void (*interpolated_feedback_sum)(const float* __restrict in,
                                      const float* __restrict history, float* __restrict stored,
                                      float* __restrict out, int32_t frames, float fraction,
                                      double gain);

    // Memory floor: the block's stretches moved with block copies, `in` into
    // the ring where the delay writes the block and `frames + extra` samples
    // `distance` behind them out; the write index moves on by the block.
    void (*ring_stretches)(Ring& ring, const float* in, float* out, int32_t frames,
                           int32_t distance, int32_t extra);

    // The eight-comb reverb in its fast and its straightforward form.
    void (*reverb_fast)(hall8ref::Network& net, const float* in, float* out, int32_t frames,
                        float size, float damp, float rate);
    void (*reverb_straightforward)(hall8ref::Network& net, const float* in, float* out,
                                   int32_t frames, float size, float damp, float rate);

    // 16-bit PCM samples to float, as a file reader converts them.
    void (*pcm16_to_float)(const int16_t* __restrict from, float* __restrict to, int32_t samples);

    // The next `frames` samples of the player: left, right and the file
    // position output, refilling the window where the position leaves it.
    void (*plain_player)(Player& player, float* __restrict left, float* __restrict right,
                         float* __restrict position, int32_t frames);
};

// The kernels built for `path`; only to be called where CpuRuns(path).
const Kernels& KernelsFor(Path path);

}  // namespace refkernels
