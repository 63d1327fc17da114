/*
 * Judges pin descriptions by their text and numbers alone and shares no state between calls.
 * PinProblems is the centre: it looks at the general fields first, then branches on the data type
 * and runs the default and extra texts through ParseChoices, ParseInteger and ParseNumber. It
 * gathers complaints instead of stopping at the first, whereas ParseChoices gives up at the first
 * bad item because later values count on from earlier ones.
 */
#include "pin_model.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qvvalidate {

namespace {

std::string Trimmed(const std::string& s) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Empty parts are kept, so "A,B," gives three parts and an empty text gives one. ParseChoices
// relies on this to notice a stray comma, and the range check relies on it to count fields.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

bool KnownDirection(int32_t d) { return d == DR_IN || d == DR_OUT || d == DR_PARAMETER; }

bool KnownType(int32_t t) {
    return t == DT_CHOICE || t == DT_STRING || t == DT_BOOLEAN || t == DT_FSAMPLE || t == DT_FLOAT32 ||
           t == DT_WORD32;
}

constexpr int32_t kKnownFlags = IO_AUTO_REPEAT | IO_FILE_PATH | IO_PRIVATE | IO_HOST_HINT_200 |
                                IO_UI_COMMUNICATION | IO_UI_AND_DSP | IO_PATCH_STORE | IO_HOST_HINT_20000;

}  // namespace

// On failure *value is left untouched, so callers must look at the result before using it.
bool ParseNumber(const std::string& text, double* value) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a leftover ERANGE
    // would reject a good number.
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // The test on *end refuses trailing text such as "1.5x", and also text with no number at all,
    // where end stays at the start. isfinite is needed because strtod accepts "inf" and "nan".
    if (end == nullptr || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool ParseInteger(const std::string& text, long* value) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // With the base fixed at 10, "010" is ten, and "0x10" fails because parsing stops at the 'x'.
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || errno == ERANGE) return false;
    *value = v;
    return true;
}

ChoiceList ParseChoices(const std::string& text) {
    ChoiceList list;
    if (Trimmed(text).empty()) {
        list.problem = "empty choice list";
        return list;
    }
    // The value the next item gets unless it names its own: "A,B=5,C" gives 0, 5, 6.
    long next = 0;
    for (const std::string& raw : Split(text, ',')) {
        const std::string item = Trimmed(raw);
        if (item.empty()) {
            list.problem = "empty item in choice list \"" + text + "\"";
            return list;
        }
        // The last '=' counts, so a label may contain one itself: "a=b=3" has the value 3.
        const size_t eq = item.rfind('=');
        if (eq != std::string::npos) {
            long v = 0;
            if (!ParseInteger(item.substr(eq + 1), &v)) {
                list.problem = "item \"" + item + "\" of \"" + text + "\" has no integer after '='";
                return list;
            }
            next = v;
        }
        // This runs for counted values as well as written ones: "A=32767,B" fails at B, which
        // would be 32768. It also makes the later cast to int32_t lossless.
        if (next < -32768 || next > 32767) {
            list.problem = "item \"" + item + "\" has a value outside 16 bits";
            return list;
        }
        // Counting on can run into an earlier value: in "A=1,B=0,C" the item C becomes 1, which A
        // already has.
        for (int32_t seen : list.values) {
            if (seen == next) {
                list.problem = "value " + std::to_string(next) + " appears twice in \"" + text + "\"";
                return list;
            }
        }
        list.values.push_back(static_cast<int32_t>(next));
        ++next;
    }
    // Set only after the last item passed. On an early return ok stays false and values holds just
    // the items before the bad one.
    list.ok = true;
    return list;
}

bool IsInput(const qvhost::PinInfo& pin) { return pin.direction == DR_IN || pin.direction == DR_PARAMETER; }

bool IsFilePin(const qvhost::PinInfo& pin) { return pin.datatype == DT_STRING && (pin.flags & IO_FILE_PATH) != 0; }

std::string PinLabel(const qvhost::PinInfo& pin) {
    return std::to_string(pin.index) + " (\"" + pin.name + "\")";
}

// An empty result means that no rule was broken; one pin can collect several entries.
std::vector<std::string> PinProblems(const qvhost::PinInfo& pin, qvhost::Generation generation, int32_t frame,
                                     bool last) {
    std::vector<std::string> problems;
    auto problem = [&](const std::string& what) { problems.push_back("pin " + PinLabel(pin) + ": " + what); };
    if (!KnownDirection(pin.direction)) problem("unknown direction " + std::to_string(pin.direction));
    if (!KnownType(pin.datatype)) problem("unknown data type " + std::to_string(pin.datatype));
    if (pin.datatype == DT_WORD32 && generation == qvhost::Generation::kFirst)
        problem("DT_WORD32 exists only in the second generation");
    if (pin.name.empty()) problem("no name");
    if ((pin.flags & ~kKnownFlags) != 0) problem("unknown flag bits " + std::to_string(pin.flags & ~kKnownFlags));
    if ((pin.flags & IO_AUTO_REPEAT) != 0 && !last) problem("IO_AUTO_REPEAT on a pin that is not the last one");
    if ((pin.flags & IO_FILE_PATH) != 0 && pin.datatype != DT_STRING) problem("IO_FILE_PATH on a pin that is no text");
    if (generation == qvhost::Generation::kSecond && frame >= 2230 && (pin.flags & IO_PATCH_STORE) != 0 &&
        (pin.flags & (IO_PRIVATE | IO_UI_COMMUNICATION)) == 0 && pin.direction != DR_OUT)
        problem("IO_PATCH_STORE without IO_PRIVATE, IO_UI_COMMUNICATION or DR_OUT");
    if (generation == qvhost::Generation::kFirst && frame == 0 && pin.variable_address == nullptr)
        problem("no member: first-generation revision 1 gives pins no storage of their own");
    if (pin.datatype == DT_STRING && pin.direction != DR_OUT && pin.variable_address == nullptr)
        problem("a text pin without a member has nowhere to receive its text");

    // Defaults are judged only on pins the host gives values, so a default on an output is ignored
    // below.
    const bool has_value = pin.direction != DR_OUT;
    switch (pin.datatype) {
    case DT_CHOICE: {
        // A missing list is passed on as an empty text, so it is reported as an empty choice list.
        const ChoiceList list = ParseChoices(pin.has_extra ? pin.datatype_extra : std::string());
        if (!list.ok) {
            // Without a valid list there is nothing to compare the default with, so the default is
            // not judged.
            problem(list.problem);
            break;
        }
        if (!has_value || !pin.has_default) break;
        long v = 0;
        // The default has to be the number, not the label: for "A,B" the text "1" passes and "B"
        // is reported.
        if (!ParseInteger(pin.default_value, &v)) {
            problem("default \"" + pin.default_value + "\" is not a choice value");
            break;
        }
        bool found = false;
        for (int32_t value : list.values) found |= value == v;
        if (!found) problem("default " + std::to_string(v) + " is not in the choice list \"" + pin.datatype_extra + "\"");
        break;
    }
    case DT_BOOLEAN: {
        long v = 0;
        if (has_value && pin.has_default && (!ParseInteger(pin.default_value, &v) || (v != 0 && v != 1)))
            problem("default \"" + pin.default_value + "\" is not 0 or 1");
        break;
    }
    case DT_FSAMPLE:
    case DT_FLOAT32: {
        double v = 0.0;
        if (has_value && pin.has_default && !ParseNumber(pin.default_value, &v))
            problem("default \"" + pin.default_value + "\" is not a number");
        if (pin.datatype == DT_FSAMPLE && pin.has_extra) {
            const std::vector<std::string> parts = Split(pin.datatype_extra, ',');
            // The count is taken first and then each part must parse: "10,-10,5,-5" passes,
            // "10,-10" does not. The parsed values are thrown away.
            bool numbers = parts.size() == 4;
            for (const std::string& p : parts) numbers = numbers && ParseNumber(p, &v);
            if (!numbers) problem("range text \"" + pin.datatype_extra + "\" is not four numbers");
        }
        break;
    }
    case DT_WORD32: {
        long v = 0;
        if (has_value && pin.has_default && !ParseInteger(pin.default_value, &v))
            problem("default \"" + pin.default_value + "\" is not an integer");
        break;
    }
    // Unknown types were already reported by KnownType above.
    default:
        break;
    }
    return problems;
}

}  // namespace qvvalidate
