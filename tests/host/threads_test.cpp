// Instances driven from several threads at once keep their callbacks apart.
#include <gtest/gtest.h>

#include <thread>

#include "probe_support.h"

namespace {

using namespace hosttest;

TEST(Threads, ParallelInstancesSeeOnlyTheirOwnCallbacks) {
    auto gen2 = LoadProbe("host_probe2");
    auto gen1 = LoadProbe("host_probe1");
    ASSERT_TRUE(gen2 && gen1);
    constexpr int kThreads = 8;
    constexpr uint32_t kLength = 4096;
    std::vector<qvhost::RunResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            qvhost::Script s;
            s.block_size = 32;
            s.length = kLength;
            const float gain = static_cast<float>(t + 1);
            s.initial[0] = qvhost::PinValue::Float(0.125f);
            // Gain is pin 4 on the second-generation probe, 2 on the first.
            s.changes.push_back(qvhost::PinChange::Value(7, t % 2 == 0 ? kGain : 2, qvhost::PinValue::Float(gain)));
            results[t] = qvhost::Run(t % 2 == 0 ? gen2 : gen1, s);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        const auto& r = results[t];
        ASSERT_TRUE(r.ok) << r.error;
        const auto& out = r.outputs.at(1);
        ASSERT_EQ(out.size(), kLength);
        EXPECT_EQ(out[6], 0.125f) << t;
        EXPECT_EQ(out[kLength - 1], 0.125f * static_cast<float>(t + 1)) << t;
        // Every process report in this log came from this instance's calls.
        EXPECT_EQ(qvhost::Callbacks(r.log, HPROBE_PROCESS).size(), t % 2 == 0 ? r.process_calls : r.process_calls + 1)
            << t;
    }
}

}  // namespace
