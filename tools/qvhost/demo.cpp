// qvhost demo: runs the built-in patch that exercises all eight modules and
// leaves every output as WAV, a picture, the callback log and the patch.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "audio_files.h"
#include "commands.h"
#include "demo_patch.h"
#include "errors.h"
#include "patch.h"
#include "session.h"
#include "text_util.h"

namespace qvcli::demo {

namespace {

struct Options {
    CommonOptions common;
    // The help text of --out repeats this default, so the two change together.
    std::string out = "qvhost-demo";
};

// Makes the folder, runs the built-in patch in it and then saves the patch text. Exceptions pass
// through to the caller, and files finished before one stay in the folder.
void Run(const Options& o) {
    std::error_code error;
    // A folder that already exists is no error, so the demo can be repeated into the same place.
    std::filesystem::create_directories(o.out, error);
    if (error || !std::filesystem::is_directory(o.out)) {
        throw UsageError("--out: cannot make folder " + Quoted(o.out) + (error ? ": " + error.message() : ""));
    }
    // An absolute path without "." or ".." parts keeps the printed command valid from other
    // folders: "x/../demo" run in /tmp gives /tmp/demo.
    const std::string folder = std::filesystem::absolute(o.out).lexically_normal().string();
    const std::string patch_file = (std::filesystem::path(folder) / "demo-patch.json").string();
    Patch patch = ParsePatch(kDemoPatch, "demo", folder);

    SessionOptions session;
    session.common = o.common;
    session.log_path = (std::filesystem::path(folder) / "demo-log.txt").string();
    session.picture_path = (std::filesystem::path(folder) / "demo.png").string();
    session.picture_heading = "qvhost demo: eight modules, 8 s at 48 kHz";
    // Runs before the patch is saved, so demo-patch.json is written only when the session returned
    // without throwing.
    RunSession(patch, session);

    TextWriter copy(patch_file);
    // Saves the very text that was parsed above, not a rewritten form of the Patch object.
    copy.Write(kDemoPatch);
    copy.Commit();
    if (!o.common.quiet) std::cout << "wrote " << patch_file << " (run it again with: qvhost run " << patch_file << ")\n";
}

}  // namespace

void Register(CLI::App& app) {
    // CLI11 keeps references to these fields and fills them during parsing, after Register has
    // returned. The shared pointer held by the callback keeps them alive until then.
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("demo", "Run the built-in patch of all eight modules; no outside files needed");
    cmd->add_option("--out", o->out, "Folder for the results (made if missing; default qvhost-demo)")->type_name("DIR");
    AddCommonOptions(*cmd, o->common);
    cmd->footer(R"(The patch: TapeDeck records a generated phrase (phrase.wav); SoundReel loops it from
2.1 s under pitch steps from Traverser, clocked by ChangePulse on the values LevelGrab
samples from a slow sine; the left channel goes through the delay line into Hall-8,
whose size comes from ms to Voltage.

Writes into the folder: one WAV per output (float), demo.png (every output over time,
audio with a spectrogram), demo-log.txt (callback log), demo-patch.json (the patch, for
'qvhost run'), and prints per instance the real-time factor, time asleep and the
peak and RMS level of each output.

Examples:
  qvhost demo --out build/demo
  qvhost demo --out /tmp/demo --quiet && ls /tmp/demo)");
    // Captures the pointer by value, which is what extends the life of the options; a reference to
    // the local `o` would dangle.
    cmd->callback([o] { Run(*o); });
}

}  // namespace qvcli::demo
