// Running the built qvhost as a user would, and the files it reads and
// writes.
#pragma once

#include <string>
#include <vector>

namespace qvhosttest {

struct Outcome {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// qvhost with these arguments, each passed on as it is, run in `folder`:
// through the shell on Linux, by CreateProcess on Windows (one file each).
// Standard output and error read back with LF line ends.
Outcome Qvhost(const std::vector<std::string>& arguments, const std::string& folder);

// A fresh empty folder for one test, unique to this process.
std::string Folder(const std::string& name);
// Names of the entries in a folder, sorted (hidden ones included).
std::vector<std::string> Entries(const std::string& folder);
bool Exists(const std::string& path);
// The path with this platform's separators, as qvhost prints a path it made.
std::string Native(const std::string& path);

// Float WAV files for inputs, and whatever libsndfile reads for outputs.
void WriteFloatWav(const std::string& path, const std::vector<float>& samples, int sample_rate);
struct Audio {
    int channels = 0;
    int sample_rate = 0;
    int format = 0;                  // libsndfile format word
    std::vector<float> samples;      // interleaved
    std::vector<float> Channel(int c) const;
};
Audio ReadAudio(const std::string& path);  // fails the test and returns empty when unreadable

// The built plug-in's file, or empty when this build left it out.
std::string BuiltPlugin(const std::string& name);

// The lines of a text.
std::vector<std::string> Lines(const std::string& text);

}  // namespace qvhosttest
