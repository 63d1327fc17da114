/*
 * Compares a plug-in's pins with the expected rows by position, tagging failures with the row's
 * name.
 */
#include "pin_table.h"

#include <gtest/gtest.h>

namespace qvtest {

void ExpectPinTable(const std::vector<qvhost::PinInfo>& pins, const std::vector<PinRow>& rows) {
    // Must be fatal: the loop indexes rows by the size of pins. It leaves this helper, not the
    // test that called it.
    ASSERT_EQ(pins.size(), rows.size());
    for (size_t i = 0; i < pins.size(); ++i) {
        const PinRow& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pins[i].name, row.name);
        EXPECT_EQ(pins[i].direction, row.direction);
        EXPECT_EQ(pins[i].datatype, row.datatype);
        EXPECT_EQ(pins[i].has_default, row.default_value != nullptr);
        if (row.default_value) {
            EXPECT_EQ(pins[i].default_value, row.default_value);
        }
        EXPECT_EQ(pins[i].has_extra, row.datatype_extra != nullptr);
        if (row.datatype_extra) {
            EXPECT_EQ(pins[i].datatype_extra, row.datatype_extra);
        }
        EXPECT_EQ(pins[i].flags, row.flags);
    }
}

}  // namespace qvtest
