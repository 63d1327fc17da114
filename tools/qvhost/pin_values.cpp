/*
 * Turns the text a user gives for a pin, time, frequency or path into typed values. ParseSetting
 * picks the reader from the pin's data type, and the other public functions serve values that have
 * no such type. The readers share ReadNumber, which wants the whole text to be a number, and
 * NumberWithUnit, which removes a unit first. Bad input ends in UsageError quoting the text,
 * except in ParseConstant, which returns false so that its caller can read the text another way.
 */
#include "pin_values.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "errors.h"
#include "pins.h"
#include "text_util.h"

namespace qvcli {

namespace {

// Takes what strtod takes, so "1e3", "inf" and "nan" pass; callers with a range must turn the last
// two away themselves. `*value` may be written even when the result is false.
bool ReadNumber(const std::string& text, double* value) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(t.c_str(), &end);
    return end != nullptr && *end == '\0';
}

// Splits "250ms" into 250 and "ms"; the unit is compared case-insensitively.
bool NumberWithUnit(const std::string& text, const std::string& unit, double* value) {
    const std::string t = Trim(text);
    // Needs at least one character before the unit, so "ms" alone is no number.
    if (t.size() <= unit.size()) return false;
    if (Lower(t.substr(t.size() - unit.size())) != Lower(unit)) return false;
    // ReadNumber trims again, so "250 ms" works like "250ms".
    return ReadNumber(t.substr(0, t.size() - unit.size()), value);
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Tries a full label, then an unambiguous beginning of one, then the number of an item. Full
// labels go first so that "Low" stays selectable beside "Low Pass"; labels beat numbers even when
// the text is made of digits.
qvhost::PinValue ParseChoice(const qvhost::PinInfo& pin, const std::string& text, const std::string& module) {
    const std::vector<ChoiceItem> items = ChoiceItems(pin.datatype_extra);
    const std::string wanted = Lower(Trim(text));
    for (const ChoiceItem& item : items) {
        if (Lower(item.label) == wanted) return qvhost::PinValue::Choice(item.value);
    }
    const ChoiceItem* prefixed = nullptr;
    int prefixes = 0;
    for (const ChoiceItem& item : items) {
        // Empty text would be the beginning of any label, so it is kept out.
        if (!wanted.empty() && Lower(item.label).compare(0, wanted.size(), wanted) == 0) {
            prefixed = &item;
            ++prefixes;
        }
    }
    if (prefixes == 1) return qvhost::PinValue::Choice(prefixed->value);
    double number = 0.0;
    // NaN fails this comparison, since it does not equal itself.
    if (ReadNumber(text, &number) && number == std::floor(number)) {
        for (const ChoiceItem& item : items) {
            if (item.value == number) return qvhost::PinValue::Choice(item.value);
        }
        // A module without a list still takes a plain number.
        if (items.empty() && std::fabs(number) < 32768.0) return qvhost::PinValue::Choice(static_cast<int32_t>(number));
    }
    std::vector<std::string> labels;
    for (const ChoiceItem& item : items) labels.push_back(item.label);
    throw UsageError(Quoted(text) + " is not a choice of " + PinLabel(pin) + " of " + module + " (" +
                     ChoiceSummary(pin.datatype_extra) + ")" + DidYouMean(text, labels));
}

qvhost::PinValue ParseBool(const qvhost::PinInfo& pin, const std::string& text, const std::string& module) {
    const std::string t = Lower(Trim(text));
    for (const char* on : {"on", "yes", "true", "1"}) {
        if (t == on) return qvhost::PinValue::Bool(true);
    }
    for (const char* off : {"off", "no", "false", "0"}) {
        if (t == off) return qvhost::PinValue::Bool(false);
    }
    throw UsageError(Quoted(text) + " is not a boolean for " + PinLabel(pin) + " of " + module +
                     " (on/off, yes/no, true/false, 1/0)");
}

}  // namespace

double ParseNumber(const std::string& text, const std::string& what) {
    double value = 0.0;
    if (!ReadNumber(text, &value)) throw UsageError(what + ": " + Quoted(text) + " is not a number");
    return value;
}

// Yields sample units, where 1.0 is 10 V: "5V" gives 0.5, "250mV" gives 0.025, and a bare "0.5" is
// taken as it is.
bool ParseConstant(const std::string& text, float* value) {
    double v = 0.0;
    if (NumberWithUnit(text, "mV", &v)) {
        *value = static_cast<float>(v / 10000.0);
        return true;
    }
    if (NumberWithUnit(text, "V", &v)) {
        *value = static_cast<float>(v / 10.0);
        return true;
    }
    if (ReadNumber(text, &v)) {
        *value = static_cast<float>(v);
        return true;
    }
    return false;
}

// "250ms" at 48 kHz gives 12000 samples and "96000" is a sample count already. A bare "2.5" is
// refused, as it could mean either.
uint32_t ParseTime(const std::string& text, double sample_rate, const std::string& what) {
    const std::string t = Trim(text);
    double seconds = 0.0;
    bool timed = false;
    // The order of the two tries does not matter: read as seconds, "250ms" leaves "250m", which is
    // no number.
    if (NumberWithUnit(t, "ms", &seconds)) {
        seconds /= 1000.0;
        timed = true;
    } else if (NumberWithUnit(t, "s", &seconds)) {
        timed = true;
    }
    double samples = 0.0;
    if (timed) {
        // Written as a negation so that NaN is caught along with negative times.
        if (!(seconds >= 0.0) || std::isinf(seconds)) {
            throw UsageError(what + ": " + Quoted(text) + " is not a time from 0 on");
        }
        samples = std::round(seconds * sample_rate);
    } else if (AllDigits(t) && t.size() <= 10) {
        samples = std::strtod(t.c_str(), nullptr);
    } else {
        throw UsageError(what + ": " + Quoted(text) +
                         " is not a time (seconds '2.5s', milliseconds '250ms' or whole samples '96000')");
    }
    // Must come before the cast, since converting a double outside the range of uint32_t is
    // undefined.
    if (samples > 4294967295.0) throw UsageError(what + ": " + Quoted(text) + " is longer than 2^32 samples");
    return static_cast<uint32_t>(samples);
}

double ParseFrequency(const std::string& text, const std::string& what) {
    double hz = 0.0;
    if (NumberWithUnit(text, "kHz", &hz)) {
        hz *= 1000.0;
    } else if (!NumberWithUnit(text, "Hz", &hz) && !ReadNumber(text, &hz)) {
        throw UsageError(what + ": " + Quoted(text) + " is not a frequency (440, 440Hz, 2kHz)");
    }
    if (!(hz >= 0.0) || std::isinf(hz)) throw UsageError(what + ": " + Quoted(text) + " is not a frequency from 0 on");
    return hz;
}

std::string ResolvePath(const std::string& path, const std::string& base_dir) {
    // Empty text stays empty; joined to the folder it would turn into the folder itself.
    const std::filesystem::path p(path);
    // On Windows "/x" and "C:x" are not absolute, yet each names a place of its own.
    if (path.empty() || p.has_root_path()) return path;
    // Works on the text alone, without looking at the disk: "../ir/hall.wav" under "/p/songs"
    // becomes "/p/ir/hall.wav".
    return (std::filesystem::path(base_dir.empty() ? "." : base_dir) / p).lexically_normal().string();
}

qvhost::PinValue ParseSetting(const qvhost::PinInfo& pin, const std::string& text, const std::string& module,
                              const std::string& base_dir) {
    const std::string what = PinLabel(pin) + " of " + module;
    switch (pin.datatype) {
    case DT_CHOICE:
        return ParseChoice(pin, text, module);
    case DT_BOOLEAN:
        return ParseBool(pin, text, module);
    case DT_FLOAT32:
        // No unit is taken here: "5V" is an error for a float pin, unlike in ParseConstant.
        return qvhost::PinValue::Float(static_cast<float>(ParseNumber(text, what)));
    case DT_WORD32: {
        const double v = ParseNumber(text, what);
        // NaN fails the first test, and the range is settled before the cast. A double holds
        // 32-bit integers exactly, so nothing is rounded.
        if (v != std::floor(v) || v < 0.0 || v > 4294967295.0) {
            throw UsageError(what + ": " + Quoted(text) + " is not a 32-bit unsigned integer");
        }
        return qvhost::PinValue::Word(static_cast<uint32_t>(v));
    }
    case DT_STRING:
        // Only pins flagged as file paths are resolved; other text goes through unchanged, outer
        // spaces included.
        return qvhost::PinValue::Text((pin.flags & IO_FILE_PATH) != 0 ? ResolvePath(text, base_dir) : text);
    default:
        throw UsageError(what + " has data type " + std::to_string(pin.datatype) + ", which takes no value");
    }
}

}  // namespace qvcli
