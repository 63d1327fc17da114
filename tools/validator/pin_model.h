// What the validator needs to know about a plug-in's pins, derived from its
// descriptions: which pins take values, the values a choice offers, and
// whether a description keeps the rules of its frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvhost.h"

namespace qvvalidate {

// A choice list "A,B,C" offers 0, 1, 2; an item "label=N" sets the value of
// that item to N and the following items count on from there.
struct ChoiceList {
    bool ok = false;
    std::string problem;          // why it is not well-formed
    std::vector<int32_t> values;  // in list order
};
ChoiceList ParseChoices(const std::string& text);

// Strict number parsing of default texts and range texts.
bool ParseNumber(const std::string& text, double* value);
bool ParseInteger(const std::string& text, long* value);

// Problems with one pin description under the rules of its generation and
// frame version (`frame` = sdk_version, or 1000/0 for the first generation).
// `last` marks the last described pin.
std::vector<std::string> PinProblems(const qvhost::PinInfo& pin, qvhost::Generation generation, int32_t frame,
                                     bool last);

bool IsInput(const qvhost::PinInfo& pin);  // inputs and parameters: pins the host gives values
bool IsFilePin(const qvhost::PinInfo& pin);
std::string PinLabel(const qvhost::PinInfo& pin);  // `3 ("Mode")`

}  // namespace qvvalidate
