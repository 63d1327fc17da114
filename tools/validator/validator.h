// The plug-in validator behind `qvhost validate`: runs every check on every
// plug-in, each check in a child process of its own (this program run again
// with hidden --child arguments) under a time limit, so that a crash or a
// hang fails that check and the validator goes on.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qvvalidate {

struct Options {
    std::vector<std::string> plugins;
    std::vector<std::string> only;   // check name patterns (* and ?), comma-separated lists allowed
    std::vector<std::string> skip;
    uint64_t seed = 0;
    bool seed_given = false;
    int iterations = 2;              // scales the sessions every check runs
    int jobs = 0;                    // children at once; 0: one per processor, at most 8
    double time_limit = 0.0;         // seconds per check; 0: each check's own limit
    std::string json_path;           // also write the results as JSON here
    bool list = false;               // print the checks and stop

    // How this program runs its validate command again ({executable, "validate"}),
    // and how the reproduce hint should spell it.
    std::vector<std::string> self_command;
    std::string shown_command = "qvhost validate";

    // Hidden: run one check in this process and report on standard output.
    std::string child_check;
};

// Runs the validation (or the child's one check, or the list) and returns the
// exit code: 0 exactly when no check failed. A validation run ends with the
// line "N passed, M failed".
int Validate(const Options& options, std::ostream& out);

// Option names of the command, for the command-line glue.
constexpr const char* kChildOption = "--child";

}  // namespace qvvalidate
