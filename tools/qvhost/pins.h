// Pins as a user names and reads them: lookup by name or index, type and
// direction words, choice lists and flag names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvhost.h"

namespace qvcli {

// Inputs are DR_IN and DR_PARAMETER pins (both take values); outputs DR_OUT.
enum class PinRole { kInput, kOutput };

// The pin `key` names among the pins of `role`: its exact name, else a
// case-insensitive match, else its index. UsageError otherwise, saying why
// (unknown with the nearest name, ambiguous, or of the other role).
int32_t FindPin(const std::vector<qvhost::PinInfo>& pins, const std::string& key, PinRole role,
                const std::string& module);

// "pin 3 'File Pos'" for messages.
std::string PinLabel(const qvhost::PinInfo& pin);

const char* DirectionWord(int32_t direction);  // in, out, param
const char* TypeWord(int32_t datatype);        // sample, choice, text, bool, float, word

// One item of a choice list. Items count from 0; an item written
// "label=N" has the value N and the following ones count on from it.
struct ChoiceItem {
    std::string label;
    int32_t value = 0;
};
std::vector<ChoiceItem> ChoiceItems(const std::string& list);
// "Static Time (0), Modulated Time (1)"
std::string ChoiceSummary(const std::string& list);

// "file-path", "0x200+0x20000", or empty for no flags.
std::string FlagWords(int32_t flags);

}  // namespace qvcli
