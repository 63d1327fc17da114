// qvhost validate: the checks plug-in authors run before they ship. The
// engine is tools/validator; this file maps the command line onto it.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "plugin_files.h"
#include "child_process.h"
#include "validator.h"

namespace qvcli::validate {

namespace {

// The parsed command line. Plug-in names stay as typed in plugins until Run puts them, resolved or
// unchanged, into validator.plugins.
struct Options {
    CommonOptions common;
    std::vector<std::string> plugins;
    qvvalidate::Options validator;
};

int Run(Options& o) {
    // An empty child_check means the top-level run, where the names typed must be resolved to
    // files. One name that does not resolve ends the run before any check starts.
    if (o.validator.child_check.empty()) {
        for (const std::string& p : o.plugins) {
            try {
                o.validator.plugins.push_back(ResolvePlugin(p, o.common.plugin_dir));
            } catch (const UsageError& e) {
                // The summary line is printed here too, because the help text promises it as the
                // end of the output.
                std::cout << "qvhost validate: " << e.what() << "\n0 passed, 1 failed" << std::endl;
                return kExitUsage;
            }
        }
    } else {
        // A child run passes on the names exactly as it received them, with no second look-up.
        o.validator.plugins = o.plugins;
    }
    // The start of a command line that leads back into this subcommand, for running checks in
    // child processes.
    o.validator.self_command = {qvvalidate::SelfExecutable(), "validate"};
    return qvvalidate::Validate(o.validator, std::cout);
}

}  // namespace

void Register(CLI::App& app) {
    // The parser keeps references to these fields and fills them after Register has returned, so
    // the callback below shares ownership to keep them alive.
    auto options = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("validate", "Check plug-ins the way a host will use them; each check runs in "
                                                   "a child process under a time limit");
    AddCommonOptions(*cmd, options->common);
    cmd->add_option("plugins", options->plugins, "Plug-in files or bare names");
    cmd->add_flag("--list", options->validator.list, "List the checks and the per-module allowances, then stop");
    // One pattern list per occurrence, so that plug-in names after it stay plug-ins.
    cmd->add_option("--only", options->validator.only, "Run only checks matching these patterns (* and ?; commas)")
        ->allow_extra_args(false);
    cmd->add_option("--skip", options->validator.skip, "Leave out checks matching these patterns")
        ->allow_extra_args(false);
    CLI::Option* seed =
        cmd->add_option("--seed", options->validator.seed, "Seed of the random host sequences (default: chosen and printed)");
    cmd->add_option("--iterations", options->validator.iterations, "How much each check runs (default 2)")
        ->check(CLI::Range(1, 1000));
    cmd->add_option("-j,--jobs", options->validator.jobs, "Checks run at once (default: processors, at most 8)");
    cmd->add_option("--time-limit", options->validator.time_limit,
                    "Seconds each check may take (default: the check's own, which grows with --iterations)");
    cmd->add_option("--json", options->validator.json_path, "Also write the results as JSON to this file");
    // The empty group keeps this option out of the help text.
    cmd->add_option(qvvalidate::kChildOption, options->validator.child_check)->group("");
    cmd->footer("Ends with the line \"N passed, M failed\"; the exit code is 0 exactly when M is 0.\n"
                "A failure prints the command that repeats it: --seed N --only NAME PLUGIN.\n"
                "Examples:\n"
                "  qvhost validate build/linux/plugins/*.so\n"
                "  qvhost validate --only 'realtime-*' --seed 7 delayline");
    cmd->callback([options, seed] {
        // Whether --seed was given is known only after parsing. Its count tells a given seed from
        // the default even when both have the same value.
        options->validator.seed_given = seed->count() > 0;
        // The exit code must agree with the summary line, failures included.
        const int code = Run(*options);
        // Code 0 returns to the parser as usual; any other code ends the process here, without
        // unwinding the stack.
        if (code != 0) std::exit(code);
    });
}

}  // namespace qvcli::validate
