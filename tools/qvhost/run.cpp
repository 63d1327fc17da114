// qvhost run: a patch of several instances and wires from a JSON file.
#include <memory>
#include <string>

#include "commands.h"
#include "patch.h"
#include "session.h"
#include "sources.h"

namespace qvcli {
namespace run {

namespace {

struct Options {
    SessionOptions session;
    std::string patch;
};

}  // namespace

void Register(CLI::App& app) {
    // Held by shared pointer because parsing writes into these fields after Register has returned;
    // the callback's copy keeps them alive.
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("run", "Run a patch: instances, wires, sources and outputs from a JSON file");
    cmd->add_option("PATCH", o->patch, "The patch file (JSON)")->required();
    // Binds the same run options as render, so a value given here overrides the one in the patch.
    AddRunOptions(*cmd, o->session);
    cmd->footer(std::string(kPatchHelp) + "\n\n" + kSourceHelp + "\n\n" + kTimeHelp + R"(

Each block the instances run in the order their wires allow; an output status an
upstream module reports reaches every wired input as a pin status event at that clock
(waking a sleeping module first). A cycle is refused.

Examples:
  qvhost run patch.json
  qvhost run patch.json --length 30s --rate 44100 --picture patch.png --log patch.log
  qvhost demo --out demo && qvhost run demo/demo-patch.json)");
    // The patch is read once the command line has parsed, so a mistyped option is reported before
    // the file is opened.
    cmd->callback([o] { RunSession(ReadPatch(o->patch), o->session); });
}

}  // namespace run
}  // namespace qvcli
