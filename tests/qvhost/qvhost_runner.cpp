/*
 * Shared helpers for the qvhost tests: they make input WAV files, read rendered audio back through
 * libsndfile, and look at folders, plug-ins and text. A test usually makes a folder, writes inputs
 * into it, runs qvhost there, then reads the results into an Audio. Failures to open or fully
 * transfer a file are recorded as test failures here, so callers get no error code. There is no
 * state shared between calls.
 */
#include "qvhost_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "qvtest.h"

namespace qvhosttest {

namespace fs = std::filesystem;

std::string Folder(const std::string& name) { return qvtest::TempDir(name); }

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Native(const std::string& path) { return fs::path(path).make_preferred().string(); }

bool Exists(const std::string& path) {
    // With an error code, a failed lookup reads as false instead of throwing.
    std::error_code ec;
    return fs::exists(path, ec);
}

void WriteFloatWav(const std::string& path, const std::vector<float>& samples, int sample_rate) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = sample_rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT leaves only this function, which is why it returns void; the calling test goes on
    // with its failure recorded.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

std::vector<float> Audio::Channel(int c) const {
    std::vector<float> out;
    // Interleaved samples: with two channels, channel 1 takes indices 1, 3, 5.
    for (size_t i = static_cast<size_t>(c); i < samples.size(); i += static_cast<size_t>(channels)) out.push_back(samples[i]);
    return out;
}

Audio ReadAudio(const std::string& path) {
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (f == nullptr) return a;
    a.channels = info.channels;
    a.sample_rate = info.samplerate;
    a.format = info.format;
    a.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    EXPECT_EQ(sf_readf_float(f, a.samples.data(), info.frames), info.frames);
    sf_close(f);
    return a;
}

std::string BuiltPlugin(const std::string& name) {
    const std::string path = qvtest::PluginPath(name);
    return Exists(path) ? path : std::string();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace qvhosttest
