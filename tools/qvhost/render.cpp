// qvhost render: one instance of one plug-in, run offline with inputs from
// files, constants or generators, outputs to audio files.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "patch.h"
#include "plugin_files.h"
#include "session.h"
#include "sources.h"
#include "text_util.h"

namespace qvcli::render {

namespace {

// The strings stay as typed until Run splits them. An entry of at holds the time first and the
// PIN=VALUE text second.
struct Options {
    SessionOptions session;
    std::string plugin;
    std::vector<std::string> in, set, out;
    std::vector<std::pair<std::string, std::string>> at;
};

// Cuts at the first '=', so the value may contain more of them: "Mode=a=b" gives the pin "Mode"
// and the value "a=b". A pin name that contains '=' has to be given by index. An empty value
// passes here, an empty pin does not.
PinText Split(const std::string& option, const std::string& text, const char* value_word) {
    const std::string where = option + " " + Quoted(text);
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError(where + ": expected PIN=" + value_word);
    }
    return {where, text.substr(0, equals), text.substr(equals + 1)};
}

// Builds a patch with a single instance and no wires, so that render and run share RunSession and
// its checks.
void Run(Options& o) {
    Patch patch;
    patch.origin = "render";
    // Relative file names on the command line are taken from the working directory.
    patch.base_dir = ".";
    InstanceEntry instance;
    instance.plugin = o.plugin;
    // Resolving here turns a path or bare name into the short instance name, and reports a plug-in
    // that cannot be found before any pin option is looked at.
    instance.name = PluginStem(ResolvePlugin(o.plugin, o.session.common.plugin_dir));
    for (const std::string& t : o.in) instance.in.push_back(Split("--in", t, "SOURCE"));
    for (const std::string& t : o.set) instance.set.push_back(Split("--set", t, "VALUE"));
    for (const std::string& t : o.out) instance.out.push_back(Split("--out", t, "FILE"));
    for (const auto& [time, setting] : o.at) {
        // The time becomes part of the option text, so an error about this change quotes both
        // halves of what was typed.
        const PinText p = Split("--at " + time, setting, "VALUE");
        instance.at.push_back({p.where, time, p.pin, p.value});
    }
    patch.instances.push_back(std::move(instance));
    if (o.session.picture_heading.empty()) o.session.picture_heading = o.plugin;
    RunSession(patch, o.session);
}

}  // namespace

void Register(CLI::App& app) {
    // The options are bound by reference and filled during parsing, after this function has
    // returned. The callback's copy of the shared pointer keeps them alive until then.
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("render", "Run one instance of a plug-in offline");
    cmd->add_option("PLUGIN", o->plugin, "Plug-in file, or a bare name looked up in the plug-in folder")->required();
    cmd->add_option("--in", o->in, "Feed a sample input (see SOURCE below)")->type_name("PIN=SOURCE");
    cmd->add_option("--set", o->set, "A choice (label or value), float, boolean or text (file path)")
        ->type_name("PIN=VALUE");
    // Binding to a vector of pairs makes each --at take two arguments, the time and the setting.
    cmd->add_option("--at", o->at, "Change an input at TIME (a one-change status there)")->type_name("TIME PIN=VALUE");
    cmd->add_option("--out", o->out, "Write an output (WAV/AIFF/FLAC... by extension); one FILE twice = stereo")
        ->type_name("PIN=FILE");
    AddRunOptions(*cmd, o->session);
    cmd->footer(std::string("PIN: a name (quote names with spaces) or an index; inputs for --in/--set/--at,\n"
                            "outputs for --out. Samples: 1.0 = 10 V. While a module sleeps its outputs hold.\n"
                            "A file-path pin of a module with outputs names a file it reads: one that cannot\n"
                            "be read when the module asks for it is named in a note after the run, and the\n"
                            "module runs without it.\n\n") +
                kSourceHelp + "\n\n" + kTimeHelp + R"(

Examples:
  qvhost render delayline --set Active=ON --set "Time Mode=Samples" --set Mode=Static \
      --in Audio_In=noise --in Delay_Time=1V --length 1s --out Dly_Out=delayed.wav
  qvhost render mstovolt --in "ms in=100" --at 0.5s "ms in=200" --length 1s --out "Volts out=v.wav"
  qvhost render hall8 --in Input=voice.wav:1 --in Size=7V --tail 3s --out Output=wet.wav --format pcm24
  qvhost render soundreel --set "Wave File in=loop.wav" --in Gate=10V --set Repeat=On \
      --out "Output L=reel.wav" --out "Output R=reel.wav" --length 4s --log reel.log)");
    cmd->callback([o] { Run(*o); });
}

}  // namespace qvcli::render
