// Many delay instances on several threads: each Open rewrites the
// library-wide sample rate and time factors that all instances read.
#include <thread>
#include <vector>

#include "delay_harness.h"

namespace delaytest {
namespace {

TEST(Threads, ManyInstancesShareTheLibraryWideFactorsSafely) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 32;
    constexpr size_t kLength = 600;
    DelayPlugin();  // loaded before the threads start
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // 10 V in milliseconds at 48 kHz: 480 samples.
                Patch p;
                p.sampleRate = 48000.0f;
                p.timeMode = kMilliseconds;
                p.mode = (i % 2 == 0) ? kStaticTime : kModulatedTime;
                p.time = qvhost::Source::Constant(1.0f);
                p.audio = qvhost::Source::Buffer(Impulse(kLength, 0));
                const std::vector<float> out = Output(p, kLength);
                if (out.size() != kLength || out[480] != 1.0f || out[479] != 0.0f) ++wrong[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace delaytest
