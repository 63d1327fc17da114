// What the host reads before it plays anything: identity, creation and pins.
#include <algorithm>
#include <cstring>

#include "soundreel_fixture.h"

namespace srtest {
namespace {

// A request for index 0 has to fill the whole record and return 1. The record starts zeroed, so a
// field the module leaves alone shows up as zero or null.
TEST(SoundReelIdentity, IndexZeroFillsTheIdentity) {
    QVModuleInfo info{};
    ASSERT_EQ(SoundReel()->GetModuleProperties(0, &info), 1);
    EXPECT_EQ(info.sdk_version, 2080);
    EXPECT_STREQ(info.id, "NQ_SoundReel2");
    EXPECT_STREQ(info.name, "ostrel SoundReel2 module ");
    // This must stop the test, since building a std::string from a null pointer is undefined.
    ASSERT_NE(info.about, nullptr);
    const std::string about = info.about;
    // Only the text before the first newline is compared exactly. The rest is merely searched for
    // the pin names, so its wording may change.
    EXPECT_EQ(about.substr(0, about.find('\n')), "NQ SoundReel V2.0");
    for (const char* pin : {"Gate", "Rewind", "Wave File in", "File Pos", "Start Adj", "End Adj",
                            "Pitch", "Direction", "Repeat", "Output L", "Output R",
                            "Rewind Mode", "Gate Mode"}) {
        EXPECT_NE(about.find(pin), std::string::npos) << pin;
    }
    EXPECT_EQ(info.info_flags, 0);
}

// The id and the flags get marker values first, while name and about start null, so a write to one
// of these four fields shows unless it stores the same value. The id is compared as a pointer, not
// as text.
TEST(SoundReelIdentity, OtherIndexWritesOnlyTheFrameVersion) {
    const char* untouched = "untouched";
    QVModuleInfo info{};
    info.id = untouched;
    info.info_flags = 77;
    EXPECT_EQ(SoundReel()->GetModuleProperties(1, &info), 0);
    EXPECT_EQ(info.sdk_version, 2080);
    EXPECT_EQ(info.id, untouched);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(info.about, nullptr);
    EXPECT_EQ(info.info_flags, 77);
    // The raw entry point must also accept a null record, and answers 0 even for index 0.
    EXPECT_EQ(SoundReel()->get_module_properties_entry()(0, nullptr), 0);
}

// Both conditions have to hold: index 0 with another kind and index 1 with the right kind each
// give null.
TEST(SoundReelIdentity, OnlyTheProcessingModuleOfIndexZeroIsMade) {
    EXPECT_EQ(SoundReel()->MakeModule(0, QV_KIND_GUI), nullptr);
    EXPECT_EQ(SoundReel()->MakeModule(1, QV_KIND_PROCESSING), nullptr);
    EXPECT_EQ(SoundReel()->MakeModule(0, 3), nullptr);
    auto* record = static_cast<QVModuleRecord2*>(SoundReel()->MakeModule(0, QV_KIND_PROCESSING));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->magic, kRecordMagic);
    EXPECT_EQ(record->version, 1);
    // No host instance owns this record, so the test closes it through its own dispatcher, which
    // must answer 1.
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// The expected description of one pin. A null default or extra means the pin must report having
// none, which differs from having an empty one.
struct PinRow {
    const char* name;
    std::int32_t direction;
    std::int32_t datatype;
    const char* default_value;  // null: none
    const char* extra;          // null: none
    std::int32_t flags;
};

// A row's place is its pin number and must agree with the Pin enum of the fixture. Names can't
// serve as keys, since File Pos is both input 3 and output 11.
const PinRow kPinTable[] = {
    {"Gate", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Rewind", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Wave File in", DR_IN, DT_STRING, nullptr, "wav", IO_FILE_PATH},
    {"File Pos", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Start Adj", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"End Adj", DR_IN, DT_FSAMPLE, "10", nullptr, 0},
    {"Pitch", DR_IN, DT_FSAMPLE, "5", nullptr, 0},
    {"Direction", DR_IN, DT_CHOICE, "0", "Fwd,Rev", 0},
    {"Repeat", DR_IN, DT_CHOICE, "0", "Off,On", 0},
    {"Output L", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Output R", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"File Pos", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Rewind Mode", DR_PARAMETER, DT_CHOICE, "0", "Full,File Pos", 0},
    {"Gate Mode", DR_PARAMETER, DT_CHOICE, "0", "Off/On,Trigger", 0},
};

TEST(SoundReelIdentity, FourteenPinsFieldByField) {
    const auto& pins = SoundReel()->description().pins;
    // The sizes must match before the loop, which uses one index for both tables.
    ASSERT_EQ(pins.size(), std::size(kPinTable));
    for (std::size_t i = 0; i < pins.size(); ++i) {
        SCOPED_TRACE(i);
        const PinRow& row = kPinTable[i];
        EXPECT_EQ(pins[i].name, row.name);
        EXPECT_EQ(pins[i].direction, row.direction);
        EXPECT_EQ(pins[i].datatype, row.datatype);
        EXPECT_EQ(pins[i].has_default, row.default_value != nullptr);
        if (row.default_value) {
            EXPECT_EQ(pins[i].default_value, row.default_value);
        }
        EXPECT_EQ(pins[i].has_extra, row.extra != nullptr);
        if (row.extra) {
            EXPECT_EQ(pins[i].datatype_extra, row.extra);
        }
        EXPECT_EQ(pins[i].flags, row.flags);
        EXPECT_NE(pins[i].variable_address, nullptr);
    }
}

TEST(SoundReelIdentity, PinMembersAreDistinctAndPastTheLastPinNothingIsWritten) {
    std::string error;
    qvhost::InstanceOptions options;
    auto instance = qvhost::Instance::Create(SoundReel(), options, &error);
    ASSERT_TRUE(instance) << error;
    std::vector<void*> members;
    for (const auto& pin : instance->pins()) members.push_back(pin.variable_address);
    // Sorting puts equal addresses side by side, so adjacent_find catches two pins that share a
    // member.
    std::sort(members.begin(), members.end());
    EXPECT_EQ(std::adjacent_find(members.begin(), members.end()), members.end());

    QVPinProperties properties;
    // The fill is neither zero nor a likely value, so even a write of zeros would differ from the
    // copy taken below.
    std::memset(&properties, 0xAB, sizeof properties);
    QVPinProperties before = properties;
    // Pins run from 0 to 13, so 14 is the first index past the end.
    EXPECT_EQ(instance->Dispatch(OP_GET_PIN_PROPERTIES, 14, 0, &properties), 0);
    EXPECT_EQ(std::memcmp(&properties, &before, sizeof properties), 0);
    EXPECT_EQ(instance->Record().magic, kRecordMagic);
    EXPECT_EQ(instance->Dispatch(OP_FRAME_VERSION), 0);
}

}  // namespace
}  // namespace srtest
