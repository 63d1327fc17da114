/*
 * Turns pin names typed by a user into pin indices, and pin descriptions back into words for
 * messages and listings. FindPin does the lookup: it runs Matches over the pins of the wanted
 * role, then tries the key as an index, then searches the other role to give a more exact error.
 * ChoiceItems parses a choice list into labels and values, and ChoiceSummary prints that result.
 * Nothing here keeps state, so the functions can be called in any order.
 */
#include "pins.h"

#include <cstdio>
#include <cstdlib>

#include "errors.h"
#include "text_util.h"

namespace qvcli {

namespace {

// Whatever is not DR_OUT counts as an input, which is how DR_PARAMETER pins come to match kInput.
bool HasRole(const qvhost::PinInfo& pin, PinRole role) {
    return (pin.direction == DR_OUT) == (role == PinRole::kOutput);
}

const char* RoleWord(PinRole role) { return role == PinRole::kOutput ? "output" : "input"; }

// The limit of 9 digits keeps the number at 999999999 or less, so the strtol in FindPin fits even
// a 32-bit long. A longer run of digits is treated as an unknown name.
bool AllDigits(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::vector<int32_t> Matches(const std::vector<qvhost::PinInfo>& pins, const std::string& key, PinRole role,
                             bool fold_case) {
    std::vector<int32_t> found;
    const std::string wanted = fold_case ? Lower(key) : key;
    for (const qvhost::PinInfo& pin : pins) {
        if (!HasRole(pin, role)) continue;
        if ((fold_case ? Lower(pin.name) : pin.name) == wanted) found.push_back(pin.index);
    }
    return found;
}

}  // namespace

std::string PinLabel(const qvhost::PinInfo& pin) {
    return "pin " + std::to_string(pin.index) + " " + Quoted(pin.name);
}

int32_t FindPin(const std::vector<qvhost::PinInfo>& pins, const std::string& key, PinRole role,
                const std::string& module) {
    // The exact pass runs first, so "Gate" still finds its pin when another one is called "gate".
    // Several hits in either pass throw at once instead of falling through to the next step.
    for (bool fold_case : {false, true}) {
        const std::vector<int32_t> found = Matches(pins, key, role, fold_case);
        if (found.size() == 1) return found.front();
        if (found.size() > 1) {
            std::vector<std::string> indices;
            for (int32_t i : found) indices.push_back(std::to_string(i));
            throw UsageError(Quoted(key) + " names " + std::to_string(found.size()) + " " + RoleWord(role) +
                             " pins of " + module + " (" + Join(indices, ", ") + "); give the pin's index");
        }
    }
    const PinRole other = role == PinRole::kInput ? PinRole::kOutput : PinRole::kInput;
    const auto wrong_role = [&](const qvhost::PinInfo& pin) {
        return UsageError(PinLabel(pin) + " of " + module + " is an " + RoleWord(other) + ", not an " + RoleWord(role));
    };
    // Names have been tried by now, so a pin actually named "3" wins over the pin with index 3.
    if (AllDigits(key)) {
        const long index = std::strtol(key.c_str(), nullptr, 10);
        if (index >= static_cast<long>(pins.size())) {
            throw UsageError(module + " has no pin " + key + " (pins 0 to " + std::to_string(pins.size() - 1) + ")");
        }
        const qvhost::PinInfo& pin = pins[static_cast<size_t>(index)];
        if (!HasRole(pin, role)) throw wrong_role(pin);
        return pin.index;
    }
    const std::vector<int32_t> elsewhere = Matches(pins, key, other, true);
    // Matches returns pin.index values, and using one as a subscript relies on each pin sitting in
    // the vector at its own index.
    if (!elsewhere.empty()) throw wrong_role(pins[elsewhere.front()]);
    std::vector<std::string> names;
    for (const qvhost::PinInfo& pin : pins) {
        if (HasRole(pin, role)) names.push_back(pin.name);
    }
    throw UsageError(module + " has no " + RoleWord(role) + " pin " + Quoted(key) + DidYouMean(key, names));
}

const char* DirectionWord(int32_t direction) {
    switch (direction) {
    case DR_IN: return "in";
    case DR_OUT: return "out";
    case DR_PARAMETER: return "param";
    default: return "?";
    }
}

const char* TypeWord(int32_t datatype) {
    switch (datatype) {
    case DT_CHOICE: return "choice";
    case DT_STRING: return "text";
    case DT_BOOLEAN: return "bool";
    case DT_FSAMPLE: return "sample";
    case DT_FLOAT32: return "float";
    case DT_WORD32: return "word";
    default: return "?";
    }
}

// For "A, B=5, C" the values are A 0, B 5 and C 6, because next restarts from each item's value
// plus one.
std::vector<ChoiceItem> ChoiceItems(const std::string& list) {
    std::vector<ChoiceItem> items;
    if (list.empty()) return items;
    int32_t next = 0;
    for (const std::string& raw : Split(list, ',')) {
        ChoiceItem item;
        item.label = Trim(raw);
        item.value = next;
        // The last '=' is the one that counts, so "a=b=3" gives the label "a=b" with the value 3.
        const auto equals = item.label.rfind('=');
        if (equals != std::string::npos) {
            const std::string number = Trim(item.label.substr(equals + 1));
            char* end = nullptr;
            const long value = std::strtol(number.c_str(), &end, 10);
            // Text after '=' that is not wholly a decimal number stays in the label, and the item
            // keeps its running value.
            if (!number.empty() && end != nullptr && *end == '\0') {
                item.value = static_cast<int32_t>(value);
                item.label = Trim(item.label.substr(0, equals));
            }
        }
        next = item.value + 1;
        items.push_back(item);
    }
    return items;
}

std::string ChoiceSummary(const std::string& list) {
    std::vector<std::string> parts;
    for (const ChoiceItem& item : ChoiceItems(list)) parts.push_back(item.label + " (" + std::to_string(item.value) + ")");
    return Join(parts, ", ");
}

std::string FlagWords(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* word;
    } kNamed[] = {
        {IO_AUTO_REPEAT, "auto-repeat"},   {IO_FILE_PATH, "file-path"}, {IO_PRIVATE, "private"},
        {IO_UI_COMMUNICATION, "ui"},       {IO_UI_AND_DSP, "ui+dsp"},   {IO_PATCH_STORE, "patch-store"},
    };
    std::vector<std::string> words;
    // Unsigned arithmetic lets the top bit be tested and cleared like the others.
    uint32_t rest = static_cast<uint32_t>(flags);
    for (const auto& named : kNamed) {
        if ((rest & static_cast<uint32_t>(named.bit)) != 0) {
            words.push_back(named.word);
            rest &= ~static_cast<uint32_t>(named.bit);
        }
    }
    // Bits without a name follow in rising order as hex. The loop ends when shifting the top bit
    // out leaves zero.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((rest & bit) != 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", bit);
            words.push_back(hex);
        }
    }
    return Join(words, "+");
}

}  // namespace qvcli
