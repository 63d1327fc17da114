/*
 * Turns the JSON text of a patch into a Patch whose values are still text, checking its shape on
 * the way. ReadPatch loads the file and hands its text, path and folder to ParsePatch, which walks
 * the root keys and calls Instance, which in turn uses PinTexts and TimedTexts. A `where` string
 * grows with each level down, so an error names the entry at fault. The first problem throws
 * UsageError, so no half-read Patch reaches the caller.
 */
#include "patch.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "errors.h"
#include "text_util.h"

namespace qvcli {

// The key names repeat the sets given to OnlyKeys in ParsePatch and Instance, so a new key has to
// go into both places.
const char* const kPatchHelp = R"(PATCH (JSON):
  {
    "rate": 48000, "block": 1024, "length": "8s", "tail": "2s", "format": "float",
    "instances": {
      "NAME": {
        "plugin": "delayline",                       path or bare plug-in name
        "in":  {"PIN": "SOURCE", ...},               sample inputs, as --in
        "set": {"PIN": "VALUE", ...},                other inputs, as --set
        "at":  [["TIME", "PIN", "VALUE"], ...],      timed changes, as --at
        "out": {"PIN": "FILE", ...}                  outputs, as --out
      }, ...
    },
    "wires": [["NAME.OUTPUT PIN", "NAME.INPUT PIN"], ...]
  }
  Every key but "instances" may be left out; "rate", "length", "tail" and
  "format" default as --rate, --length, --tail and --format do. Pins go by name or index. Relative
  paths resolve against the patch file's folder. A wire runs from an output to an
  input; a float output feeds a sample input in volts (value / 10).)";

namespace {

using Json = nlohmann::ordered_json;

// Lets a patch hold 0.5 or true where the command line has text. A boolean becomes "on" or "off",
// words that ParseBool in pin_values.cpp takes; a number becomes its JSON form. Null, lists and
// objects are refused.
std::string AsText(const Json& value, const std::string& where) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
    if (value.is_number()) return value.dump();
    throw UsageError(where + ": expected text or a number, got " + std::string(value.type_name()));
}

// The readers only ask for keys they know, so without this check a misspelt key would be ignored
// in silence.
void OnlyKeys(const Json& object, const std::set<std::string>& known, const std::string& where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.count(it.key()) == 0) {
            throw UsageError(where + ": unknown key " + Quoted(it.key()) +
                             DidYouMean(it.key(), std::vector<std::string>(known.begin(), known.end())));
        }
    }
}

// Returns the argument itself, not a copy, so PinTexts can check and iterate in one expression.
const Json& Object(const Json& value, const std::string& where) {
    if (!value.is_object()) throw UsageError(where + ": expected an object, got " + std::string(value.type_name()));
    return value;
}

std::vector<PinText> PinTexts(const Json& object, const std::string& where) {
    std::vector<PinText> out;
    // ordered_json keeps the order of the text, so pins come out as the user wrote them.
    for (auto it = Object(object, where).begin(); it != object.end(); ++it) {
        const std::string here = where + " " + Quoted(it.key());
        out.push_back({here, it.key(), AsText(it.value(), here)});
    }
    return out;
}

std::vector<TimedPinText> TimedTexts(const Json& list, const std::string& where) {
    if (!list.is_array()) throw UsageError(where + ": expected a list of [TIME, PIN, VALUE]");
    std::vector<TimedPinText> out;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& item = list[i];
        const std::string here = where + " entry " + std::to_string(i + 1);
        // ["1s", "Gate", 5] and {"time": "1s", "pin": "Gate", "value": 5} end as the same
        // TimedPinText.
        if (item.is_array() && item.size() == 3) {
            out.push_back({here, AsText(item[0], here), AsText(item[1], here), AsText(item[2], here)});
        } else if (item.is_object()) {
            OnlyKeys(item, {"time", "pin", "value"}, here);
            // The item is const, and operator[] on a const object must not be asked for a missing
            // key, so presence is settled first.
            if (!item.contains("time") || !item.contains("pin") || !item.contains("value")) {
                throw UsageError(here + ": needs \"time\", \"pin\" and \"value\"");
            }
            out.push_back({here, AsText(item["time"], here), AsText(item["pin"], here), AsText(item["value"], here)});
        } else {
            throw UsageError(here + ": expected [TIME, PIN, VALUE]");
        }
    }
    return out;
}

InstanceEntry Instance(const std::string& name, const Json& value, const std::string& origin) {
    const std::string where = origin + ": instance " + Quoted(name);
    // Wire ends are written "instance.pin", so a dot in the name would blur where the pin begins.
    if (name.empty() || name.find('.') != std::string::npos) {
        throw UsageError(where + ": an instance name must not be empty or hold a '.'");
    }
    Object(value, where);
    OnlyKeys(value, {"plugin", "in", "set", "at", "out"}, where);
    InstanceEntry entry;
    entry.name = name;
    if (!value.contains("plugin")) throw UsageError(where + ": \"plugin\" is missing");
    entry.plugin = AsText(value["plugin"], where + " plugin");
    if (value.contains("in")) entry.in = PinTexts(value["in"], where + " in");
    if (value.contains("set")) entry.set = PinTexts(value["set"], where + " set");
    if (value.contains("at")) entry.at = TimedTexts(value["at"], where + " at");
    if (value.contains("out")) entry.out = PinTexts(value["out"], where + " out");
    return entry;
}

}  // namespace

Patch ParsePatch(const std::string& json_text, const std::string& origin, const std::string& base_dir) {
    Json root;
    try {
        root = Json::parse(json_text);
    } catch (const Json::parse_error& e) {
        std::string why = e.what();
        // The library's message opens with a bracketed tag that spells parse_error with an
        // underscore, so this search lands on the readable part after it.
        const auto colon = why.find("parse error");
        throw UsageError(origin + ": not valid JSON: " + (colon != std::string::npos ? why.substr(colon) : why));
    }
    Object(root, origin);
    OnlyKeys(root, {"rate", "block", "length", "tail", "format", "instances", "wires"}, origin);
    Patch patch;
    patch.origin = origin;
    patch.base_dir = base_dir;
    if (root.contains("rate")) {
        if (!root["rate"].is_number()) throw UsageError(origin + ": \"rate\" must be a number");
        patch.sample_rate = root["rate"].get<double>();
    }
    if (root.contains("block")) {
        // 1024.0 is refused too, because the parser stores it as a floating-point number.
        if (!root["block"].is_number_integer()) throw UsageError(origin + ": \"block\" must be a whole number");
        patch.block_size = root["block"].get<int>();
    }
    if (root.contains("length")) patch.length = AsText(root["length"], origin + ": length");
    if (root.contains("tail")) patch.tail = AsText(root["tail"], origin + ": tail");
    if (root.contains("format")) patch.format = AsText(root["format"], origin + ": format");
    // contains() comes first because operator[] on the non-const root would insert a null for a
    // missing key.
    if (!root.contains("instances") || !root["instances"].is_object() || root["instances"].empty()) {
        throw UsageError(origin + ": \"instances\" must be an object with at least one instance");
    }
    for (auto it = root["instances"].begin(); it != root["instances"].end(); ++it) {
        patch.instances.push_back(Instance(it.key(), it.value(), origin));
    }
    if (root.contains("wires")) {
        const Json& wires = root["wires"];
        if (!wires.is_array()) throw UsageError(origin + ": \"wires\" must be a list of [FROM, TO]");
        for (size_t i = 0; i < wires.size(); ++i) {
            const std::string where = origin + ": wire " + std::to_string(i + 1);
            const Json& w = wires[i];
            if (!w.is_array() || w.size() != 2) throw UsageError(where + ": expected [\"NAME.OUTPUT\", \"NAME.INPUT\"]");
            patch.wires.push_back({where, AsText(w[0], where), AsText(w[1], where)});
        }
    }
    return patch;
}

Patch ReadPatch(const std::string& path) {
    std::error_code error;
    // The error_code overload returns false on a failed lookup instead of throwing its own
    // exception type, so the user gets this message.
    if (!std::filesystem::is_regular_file(path, error)) throw UsageError("cannot read patch " + Quoted(path) + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read patch " + Quoted(path));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw UsageError("cannot read patch " + Quoted(path));
    // For a bare "song.json" parent_path() alone would be empty; made absolute first, the path
    // yields the working folder.
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    return ParsePatch(text.str(), path, folder.string());
}

}  // namespace qvcli
