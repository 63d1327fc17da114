// Every command is one file with a Register function that adds its
// subcommand, options, help and action to the application.
#pragma once

#include <CLI/CLI.hpp>

namespace qvcli {

namespace info { void Register(CLI::App& app); }
namespace render { void Register(CLI::App& app); }
namespace run { void Register(CLI::App& app); }
namespace demo { void Register(CLI::App& app); }
#ifdef QVHOST_VALIDATE
namespace validate { void Register(CLI::App& app); }
#endif

// Options every command has.
struct CommonOptions {
    std::string plugin_dir;
    bool quiet = false;
};
void AddCommonOptions(CLI::App& command, CommonOptions& options);

}  // namespace qvcli
