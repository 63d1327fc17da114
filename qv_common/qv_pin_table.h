// A module's pin table as data: one row a pin, in host pin order. The
// module's GetPinProperties names the members its pins use and answers from
// the table with QvDescribePin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv_abi.h"

struct QvPinRow {
    const char* name;
    int32_t     direction;       // DR_*
    int32_t     datatype;        // DT_*
    const char* default_value;   // null: none
    const char* datatype_extra;  // null: none
    int32_t     flags;           // IO_*
};

// Fills `properties` from row `index` and the member that pin uses; false,
// writing nothing, for an index past the table or a null record.
template <size_t N>
bool QvDescribePin(const QvPinRow (&rows)[N], void* const (&members)[N], int32_t index,
                   QVPinProperties* properties) {
    if (index < 0 || static_cast<size_t>(index) >= N || properties == nullptr) return false;
    const QvPinRow& row = rows[index];
    properties->variable_address = members[index];
    properties->direction = row.direction;
    properties->datatype = row.datatype;
    properties->name = row.name;
    properties->default_value = row.default_value;
    properties->datatype_extra = row.datatype_extra;
    properties->flags = row.flags;
    return true;
}
