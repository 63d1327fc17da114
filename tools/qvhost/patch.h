// A patch as written by the user: module instances with their inputs,
// settings, timed changes and outputs, wires, and run settings. `render`
// builds one from its options, `run` reads one from JSON, `demo` has one
// built in. Values stay text until session.cpp resolves them against the
// loaded plug-ins.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvcli {

// One "PIN=VALUE"; `where` names it in messages ("--in 'Gate=5V'").
struct PinText {
    std::string where;
    std::string pin;
    std::string value;
};

struct TimedPinText {
    std::string where;
    std::string time;
    std::string pin;
    std::string value;
};

struct InstanceEntry {
    std::string name;
    std::string plugin;                 // path or bare name
    std::vector<PinText> in;            // sample inputs: SOURCE
    std::vector<PinText> set;           // other inputs: typed values
    std::vector<TimedPinText> at;       // changes at a time: SOURCE or typed value
    std::vector<PinText> out;           // outputs: FILE (two pins naming one file make it stereo)
};

// "from" is an output, "to" an input, each "instance.pin".
struct WireEntry {
    std::string where;
    std::string from;
    std::string to;
};

struct Patch {
    std::string origin;                 // file name or "demo", for messages
    std::string base_dir;               // relative paths resolve here
    std::optional<double> sample_rate;  // empty: the first input file's, else 48 kHz
    std::optional<int> block_size;
    std::string length;                 // empty: the longest input file, else 10 s
    std::string tail;                   // added to the length (a reverb rings out); empty: none
    std::string format;                 // empty: each output file's type picks (float where it holds it)
    std::vector<InstanceEntry> instances;
    std::vector<WireEntry> wires;
};

// The JSON form; UsageError naming the key at fault.
Patch ParsePatch(const std::string& json_text, const std::string& origin, const std::string& base_dir);
Patch ReadPatch(const std::string& path);

// The JSON form, for --help.
extern const char* const kPatchHelp;

}  // namespace qvcli
