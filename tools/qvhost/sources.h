// What feeds a sample input: an audio file, a constant or a generator,
// written as a SOURCE on the command line and in patches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvhost.h"

namespace qvcli {

// The grammar, for --help.
extern const char* const kSourceHelp;

struct ParsedSource {
    qvhost::Source source;   // files and generators stream, constants are static
    bool constant = false;
    std::string file;        // the audio file read, if any
    uint32_t file_frames = 0;
    int file_rate = 0;
};

// Relative file names resolve against `base_dir`. UsageError saying what
// is wrong with the text; the caller names where it came from.
ParsedSource ParseSource(const std::string& text, double sample_rate, const std::string& base_dir);

// A file's samples from clock 0 on, silence after their end.
qvhost::Source FileSamples(std::shared_ptr<const std::vector<float>> samples);

// The sample rate of the audio file a SOURCE names, read from its header;
// 0 for constants, generators and files that do not read (ParseSource
// reports those).
int SourceFileRate(const std::string& text, const std::string& base_dir);

}  // namespace qvcli
