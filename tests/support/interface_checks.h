// Checks of what a host reads from a plug-in: its pin table, and what the
// module writes when it is queried through the dispatcher.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qvhost.h"

namespace qvtest {

// One pin as a test expects it; a null text means none is described.
struct PinRow {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* default_value;
    const char* datatype_extra;
    int32_t flags;
};

// The table holds exactly `rows`, in order: name, direction, data type and
// flags, and a default or extra text exactly where the row gives one.
void ExpectPinTable(const std::vector<qvhost::PinInfo>& pins, const std::vector<PinRow>& rows);

// OP_GET_MODULE_INFO answers 1 and writes only the three texts: the other
// fields of a record filled with a pattern keep it.
void ExpectModuleInfoWritesOnlyTexts(qvhost::Instance& instance);

// OP_GET_PIN_PROPERTIES answers 0 for each of `indices` and leaves a record
// filled with `fill` as it was.
void ExpectNoPinAt(qvhost::Instance& instance, std::initializer_list<int32_t> indices,
                   unsigned char fill);

}  // namespace qvtest
