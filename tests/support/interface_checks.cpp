/*
 * Compares what a plug-in reports with a test's expectations. The pin table is checked field by
 * field; the dispatcher checks fill a record with a known byte pattern first, so a stray write
 * shows up as a changed byte.
 */
#include "interface_checks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvtest {

void ExpectPinTable(const std::vector<qvhost::PinInfo>& pins, const std::vector<PinRow>& rows) {
    // Stops here on a size mismatch, as rows[i] would otherwise run past the end; the calling test
    // itself goes on.
    ASSERT_EQ(pins.size(), rows.size());
    for (size_t i = 0; i < pins.size(); ++i) {
        const PinRow& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pins[i].name, row.name);
        EXPECT_EQ(pins[i].direction, row.direction);
        EXPECT_EQ(pins[i].datatype, row.datatype);
        // An empty text in the row still means a default is described; a null pointer means there
        // is none.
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

void ExpectModuleInfoWritesOnlyTexts(qvhost::Instance& instance) {
    QVModuleInfo info;
    std::memset(&info, 0x5A, sizeof info);
    const QVModuleInfo before = info;
    EXPECT_EQ(instance.Dispatch(OP_GET_MODULE_INFO, 0, 0, &info), 1);
    EXPECT_EQ(info.info_flags, before.info_flags);
    EXPECT_EQ(info.reserved, before.reserved);
    EXPECT_EQ(info.sdk_version, before.sdk_version);
}

void ExpectNoPinAt(qvhost::Instance& instance, std::initializer_list<int32_t> indices,
                   unsigned char fill) {
    for (int32_t index : indices) {
        QVPinProperties props;
        std::memset(&props, fill, sizeof props);
        QVPinProperties untouched;
        // Both records are filled whole, padding included, so memcmp can compare them byte for
        // byte.
        std::memset(&untouched, fill, sizeof untouched);
        EXPECT_EQ(instance.Dispatch(OP_GET_PIN_PROPERTIES, index, 0, &props), 0) << index;
        EXPECT_EQ(std::memcmp(&props, &untouched, sizeof props), 0) << index;
    }
}

}  // namespace qvtest
