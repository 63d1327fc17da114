// Load: 256 instances of each plug-in in one host, spread over several
// threads, each instance driven by one thread only (as the host promises)
// with its own random pin changes. Run under ThreadSanitizer (linux-tsan)
// it shows that instances share no unsynchronised state; in every build a
// sample of the instances must give the results they give alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "qvtest.h"
#include "sample_files.h"
#include "session.h"

namespace {

constexpr int kInstances = 256;
constexpr int kThreads = 8;
constexpr uint32_t kSamples = 16384;
constexpr int kSoloEvery = 32;  // instances re-run alone for comparison

class Load : public testing::TestWithParam<const char*> {};

qvvalidate::SessionPlan PlanFor(int i, const std::vector<std::string>& playable, const std::string& dir) {
    qvvalidate::SessionPlan plan;
    plan.seed = 0x10ad0000u + static_cast<uint64_t>(i);
    plan.sample_rate = 48000.0f;  // one rate: the delay shares rate-dependent values library-wide
    plan.block_size = 256;
    plan.length = kSamples;
    plan.changes_per_call = 0.5;
    // Recorders write files of their own; players read shared ones.
    plan.files = playable;
    plan.files.push_back((std::filesystem::path(dir) / ("take-" + std::to_string(i) + ".wav")).string());
    return plan;
}

TEST_P(Load, InstancesOnSeveralThreadsKeepToThemselves) {
    std::string error;
    auto plugin = qvhost::Plugin::Load(qvtest::PluginPath(GetParam()), &error);
    ASSERT_TRUE(plugin) << error;
    const std::string dir = qvtest::TempDir(std::string("load-") + GetParam());
    qvvalidate::WriteSampleFiles(dir + "/sounds");
    const std::vector<std::string> playable = qvvalidate::PlayableSampleFiles(dir + "/sounds");

    std::vector<uint64_t> digests(kInstances, 0);
    std::vector<std::vector<qvvalidate::Finding>> findings(kInstances);
    std::vector<std::string> errors(kInstances);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<qvvalidate::Session>> mine;
            for (int i = t; i < kInstances; i += kThreads) {
                mine.push_back(std::make_unique<qvvalidate::Session>(plugin, PlanFor(i, playable, dir)));
                if (!mine.back()->Start(&errors[i])) errors[i] = "instance " + std::to_string(i) + ": " + errors[i];
            }
            for (bool any = true; any;) {
                any = false;
                for (auto& s : mine) any = s->Step() || any;
            }
            for (size_t k = 0; k < mine.size(); ++k) {
                const int i = t + static_cast<int>(k) * kThreads;
                mine[k]->Finish();
                digests[i] = mine[k]->Digest();
                findings[i] = mine[k]->findings();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audio = static_cast<double>(kInstances) * kSamples / 48000.0;
    std::printf("load %s: %d instances on %d threads, %u samples each: %.1f s of audio in %.2f s (%.0f x real time)\n",
                GetParam(), kInstances, kThreads, kSamples, audio, seconds, audio / seconds);
    RecordProperty("seconds", std::to_string(seconds));

    for (int i = 0; i < kInstances; ++i) {
        EXPECT_TRUE(errors[i].empty()) << errors[i];
        for (const qvvalidate::Finding& f : findings[i]) ADD_FAILURE() << "instance " << i << ": " << f.text;
    }
    for (int i = 0; i < kInstances; i += kSoloEvery) {
        std::filesystem::remove(dir + "/take-" + std::to_string(i) + ".wav");
        qvvalidate::Session alone(plugin, PlanFor(i, playable, dir));
        ASSERT_TRUE(alone.Start(&error)) << error;
        alone.RunToEnd();
        alone.Finish();
        EXPECT_EQ(alone.Digest(), digests[i]) << "instance " << i << " gives other results among the others";
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Load,
                         testing::Values("soundreel", "tapedeck", "delayline", "hall8", "traverser", "changepulse",
                                         "mstovolt", "levelgrab"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
