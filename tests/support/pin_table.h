// Checking a plug-in's pin table as the host read it.
#pragma once
#include <cstdint>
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

}  // namespace qvtest
