// qvhost info: identity and pin table of plug-ins, as a table, JSON or
// Markdown (the README's module reference is made from the latter).
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "pins.h"
#include "plugin_files.h"
#include "text_table.h"
#include "text_util.h"
#include "version_strings.h"

namespace qvcli::info {

namespace {

// Register ties the command line to these fields and Run reads them once parsing is over.
struct Options {
    CommonOptions common;
    std::vector<std::string> plugins;
    bool json = false;
    bool markdown = false;
};

// Held by value, because Run drops its pointer to the plug-in at the end of each loop pass and the
// printers work afterwards.
struct Described {
    std::string argument;
    std::string stem;
    std::string path;
    qvhost::ModuleDescription description;
    VersionStrings version_strings;
};

// The release the file belongs to; empty when it carries no version.
std::string VersionText(const Described& m) {
    // Looked up with find because the map is const here and a file may lack the key. Callers test
    // for the empty string: the table and Markdown leave the version out, JSON writes null.
    const auto found = m.version_strings.find("FileVersion");
    return found != m.version_strings.end() ? found->second : std::string();
}

// The two generations keep their version in different places: frame_version, where 0 means none
// was given, or the identity's sdk_version. A first-generation module with frame_version 2 reads
// "first generation, frame version 2".
std::string FrameText(const qvhost::ModuleDescription& d) {
    if (d.generation == qvhost::Generation::kFirst) {
        return d.frame_version != 0 ? "first generation, frame version " + std::to_string(d.frame_version)
                                    : "first generation, no frame version";
    }
    return "second generation, version " + std::to_string(d.identity.sdk_version);
}

// Keeps two cases apart that would both look blank: "-" is a pin without a default, a pair of
// quotes is a default that is the empty string.
std::string DefaultText(const qvhost::PinInfo& pin) {
    if (!pin.has_default) return "-";
    return pin.default_value.empty() ? "\"\"" : pin.default_value;
}

// What datatype_extra means for the pin's type.
std::string ExtraText(const qvhost::PinInfo& pin) {
    // Tested before the type, so a pin without extra text gets no dangling "range " or "file type
    // " prefix. Types without a case of their own show the text as it stands.
    if (!pin.has_extra) return "";
    switch (pin.datatype) {
    case DT_CHOICE: return ChoiceSummary(pin.datatype_extra);
    case DT_FSAMPLE: return "range " + pin.datatype_extra;
    case DT_STRING: return "file type " + pin.datatype_extra;
    default: return pin.datatype_extra;
    }
}

// Splits text into lines for either line ending and drops blank ones from the end only.
// "A\r\nB\r\n" becomes "A" and "B", and text of nothing but white space becomes an empty list,
// which the callers rely on to leave the about text out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines = Split(text, '\n');
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
    return lines;
}

// Writes the identity as labelled lines, then the pins as an indented table. Optional lines
// (version, flags, about) appear only when there is something to show.
void PrintTable(const Described& m, std::ostream& out) {
    const qvhost::ModuleIdentity& id = m.description.identity;
    out << m.stem << "  " << m.path << '\n';
    // The identity lines below are still printed in this case, with whatever the description
    // holds.
    if (!m.description.identity_ok) out << "  (the plug-in gave no identity)\n";
    out << "  id     " << id.id << '\n';
    out << "  name   " << id.name << '\n';
    out << "  frame  " << FrameText(m.description) << '\n';
    if (!VersionText(m).empty()) out << "  version " << VersionText(m) << '\n';
    if (id.info_flags != 0) out << "  flags  " << id.info_flags << '\n';
    const std::vector<std::string> about = Lines(id.about);
    // Later lines are indented by nine spaces, the width of the "about" label, so the text stays
    // in one column.
    for (size_t i = 0; i < about.size(); ++i) out << (i == 0 ? "  about  " : "         ") << about[i] << '\n';
    out << '\n';
    TextTable table;
    table.Column("#", TextTable::Align::kRight);
    // With "#" this makes seven columns; the cells in each Row call below must keep the same
    // number and order.
    for (const char* heading : {"pin", "dir", "type", "default", "flags", "choices / range"}) table.Column(heading);
    for (const qvhost::PinInfo& pin : m.description.pins) {
        table.Row({std::to_string(pin.index), pin.name, DirectionWord(pin.direction), TypeWord(pin.datatype),
                   DefaultText(pin), FlagWords(pin.flags), ExtraText(pin)});
    }
    table.Print(out, "  ");
}

// Builds the object for one plug-in. ordered_json keeps keys in the order they are assigned, so
// moving a line here changes the printed output.
nlohmann::ordered_json Json(const Described& m) {
    const qvhost::ModuleDescription& d = m.description;
    nlohmann::ordered_json j;
    j["plugin"] = m.stem;
    j["path"] = m.path;
    // The generation tells a reader which version key to expect: frame_version with 1, sdk_version
    // with 2, never both.
    j["generation"] = d.generation == qvhost::Generation::kFirst ? 1 : 2;
    if (d.generation == qvhost::Generation::kFirst) {
        j["frame_version"] = d.frame_version;
    } else {
        j["sdk_version"] = d.identity.sdk_version;
    }
    j["identity_given"] = d.identity_ok;
    j["id"] = d.identity.id;
    j["name"] = d.identity.name;
    j["about"] = d.identity.about;
    j["info_flags"] = d.identity.info_flags;
    // A default-constructed JSON value is null, so a missing version stays distinct from a string;
    // default and extra below do the same.
    j["version"] = VersionText(m).empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(VersionText(m));
    j["version_strings"] = m.version_strings;
    j["pins"] = nlohmann::ordered_json::array();
    for (const qvhost::PinInfo& pin : d.pins) {
        nlohmann::ordered_json p;
        p["index"] = pin.index;
        p["name"] = pin.name;
        p["direction"] = DirectionWord(pin.direction);
        p["type"] = TypeWord(pin.datatype);
        p["default"] = pin.has_default ? nlohmann::ordered_json(pin.default_value) : nlohmann::ordered_json();
        p["extra"] = pin.has_extra ? nlohmann::ordered_json(pin.datatype_extra) : nlohmann::ordered_json();
        if (pin.datatype == DT_CHOICE) {
            // Set before the loop so that a choice pin with no items still prints an empty array.
            // Pins of other types have no such key.
            p["choices"] = nlohmann::ordered_json::array();
            for (const ChoiceItem& item : ChoiceItems(pin.datatype_extra)) {
                // Both inner pairs begin with a string, which makes the library build an object
                // here instead of a nested array.
                p["choices"].push_back({{"label", item.label}, {"value", item.value}});
            }
        }
        p["flags"] = pin.flags;
        // Splits the words FlagWords joins with '+', so the two must agree on that character. Zero
        // is handled apart, so no flags gives an empty array whatever FlagWords returns for it.
        p["flag_words"] = pin.flags != 0 ? nlohmann::ordered_json(Split(FlagWords(pin.flags), '+'))
                                         : nlohmann::ordered_json::array();
        j["pins"].push_back(p);
    }
    return j;
}

// Makes text fit a Markdown table cell. A bare '|' would end the cell early, so "a|b" becomes
// "a\|b"; empty text becomes one space.
std::string Cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out.empty() ? " " : out;
}

// Writes one section: heading, a summary paragraph with the first about line, and the pin table.
// Pin text goes through Cell, while numbers and the direction and type words are written directly.
void PrintMarkdown(const Described& m, std::ostream& out) {
    const qvhost::ModuleIdentity& id = m.description.identity;
    const std::vector<std::string> about = Lines(id.about);
    out << "### " << m.stem << "\n\n";
    out << "`" << id.id << "` — " << Trim(id.name) << "; " << FrameText(m.description) << ".";
    if (!about.empty()) out << " " << Trim(about.front()) << ".";
    if (!VersionText(m).empty()) out << " Version " << VersionText(m) << ".";
    out << "\n\n";
    out << "| # | pin | direction | type | default | flags | choices / range |\n";
    out << "|--:|---|---|---|---|---|---|\n";
    for (const qvhost::PinInfo& pin : m.description.pins) {
        out << "| " << pin.index << " | " << Cell(pin.name) << " | " << DirectionWord(pin.direction) << " | "
            << TypeWord(pin.datatype) << " | " << Cell(DefaultText(pin)) << " | " << Cell(FlagWords(pin.flags))
            << " | " << Cell(ExtraText(pin)) << " |\n";
    }
    // A single about line is already in the paragraph above. Longer text is repeated in full in a
    // folded block, where the blank line after the summary tag lets Markdown recognise the fence.
    if (about.size() > 1) {
        out << "\n<details><summary>About text</summary>\n\n```text\n";
        for (const std::string& line : about) out << line << '\n';
        out << "```\n\n</details>\n";
    }
}

// Gathers all plug-ins before printing, so an exception from loading any of them leaves standard
// output untouched.
void Run(const Options& o) {
    if (o.json && o.markdown) throw UsageError("--json and --markdown exclude each other");
    std::vector<Described> modules;
    for (const std::string& argument : o.plugins) {
        Described m;
        m.argument = argument;
        std::shared_ptr<qvhost::Plugin> plugin = LoadPlugin(argument, o.common.plugin_dir);
        // Taken from the loaded plug-in, since the argument may be a bare name; the stem and
        // version strings are then read from this same path.
        m.path = plugin->path();
        m.stem = PluginStem(m.path);
        m.description = plugin->description();
        m.version_strings = ReadVersionStrings(m.path);
        modules.push_back(std::move(m));
    }
    if (o.json) {
        // Always an array, even for one plug-in, so scripts can index it the same way every time.
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const Described& m : modules) all.push_back(Json(m));
        std::cout << all.dump(2) << '\n';
        return;
    }
    for (size_t i = 0; i < modules.size(); ++i) {
        if (i > 0) std::cout << '\n';
        if (o.markdown) {
            PrintMarkdown(modules[i], std::cout);
        } else {
            PrintTable(modules[i], std::cout);
        }
    }
}

}  // namespace

// CLI11 keeps references to the option fields and fills them after this function has returned. The
// callback's copy of the shared pointer keeps them alive until then.
void Register(CLI::App& app) {
    auto options = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("info", "Show plug-ins' identity and pin tables");
    cmd->add_option("PLUGIN", options->plugins, "Plug-in file, or a bare name looked up in the plug-in folder")
        ->required();
    cmd->add_flag("--json", options->json, "One JSON array with an object per plug-in");
    cmd->add_flag("--markdown", options->markdown, "Markdown sections, as in the README's module reference");
    AddCommonOptions(*cmd, options->common);
    cmd->footer(R"(Examples:
  qvhost info delayline
  qvhost info build/linux/plugins/*.so --markdown
  qvhost info mstovolt --json | jq '.[0].pins[].name')");
    cmd->callback([options] { Run(*options); });
}

}  // namespace qvcli::info
