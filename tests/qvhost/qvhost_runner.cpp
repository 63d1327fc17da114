#include "qvhost_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qvtest.h"

namespace qvhosttest {

namespace fs = std::filesystem;

namespace {

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Outcome Qvhost(const std::vector<std::string>& arguments, const std::string& folder) {
    static int counter = 0;
    const fs::path captures = fs::temp_directory_path() /
                              ("qvhost-capture-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(captures);
    std::string command = "cd " + ShellQuoted(folder) + " && " + ShellQuoted(QVHOST_EXE);
    for (const std::string& a : arguments) command += " " + ShellQuoted(a);
    command += " >" + ShellQuoted((captures / "out").string()) + " 2>" + ShellQuoted((captures / "err").string()) +
               " </dev/null";
    const int status = std::system(command.c_str());
    Outcome o;
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = Slurp(captures / "out");
    o.err = Slurp(captures / "err");
    std::error_code ec;
    fs::remove_all(captures, ec);
    return o;
}

std::string Folder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("qvhost-test-" + std::to_string(getpid())) / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void WriteFloatWav(const std::string& path, const std::vector<float>& samples, int sample_rate) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = sample_rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

std::vector<float> Audio::Channel(int c) const {
    std::vector<float> out;
    for (size_t i = static_cast<size_t>(c); i < samples.size(); i += static_cast<size_t>(channels)) out.push_back(samples[i]);
    return out;
}

Audio ReadAudio(const std::string& path) {
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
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
