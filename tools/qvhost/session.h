// Resolving a patch against the loaded plug-ins and running it: pins and
// values checked and parsed, outputs opened under temporary names, the
// engine run with progress, then files committed, picture drawn and the
// summary printed. Nothing is written under a final name unless all of it
// succeeded.
#pragma once

#include <optional>
#include <string>

#include "commands.h"
#include "patch.h"

namespace qvcli {

struct SessionOptions {
    CommonOptions common;
    // Override the patch's own settings when given.
    std::optional<double> sample_rate;
    std::optional<int> block_size;
    std::string length;
    std::string tail;
    std::string format;
    // Callback log.
    std::string log_path;
    std::string log_format = "text";  // text or json
    bool log_all = false;
    // Picture of every output of every instance.
    std::string picture_path;
    std::string picture_heading;
};

void RunSession(const Patch& patch, const SessionOptions& options);

// The options render and run share (rate, block, length, tail, format,
// log, picture and the common ones).
void AddRunOptions(CLI::App& command, SessionOptions& options);

// Help texts shared by render and run.
extern const char* const kTimeHelp;

}  // namespace qvcli
