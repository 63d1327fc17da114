// The GUI-side object: created through makeModule kind 2, its callbacks
// answered from the host's pin store and logged.
#include <gtest/gtest.h>

#include <cstring>

#include "probe_support.h"

namespace {

TEST(Gui, CreateOpenCallbacksAndClose) {
    auto plugin = hosttest::LoadProbe("host_probe2");
    ASSERT_TRUE(plugin);
    std::string error;
    auto gui = qvhost::GuiInstance::Create(plugin, &error);
    ASSERT_TRUE(gui) << error;
    EXPECT_EQ(gui->record()->magic, QV_GUI_MAGIC);
    EXPECT_EQ(gui->record()->version, 1);
    EXPECT_EQ(gui->Dispatch(GOP_OPEN, 1), 0);

    std::vector<int32_t> opcodes;
    for (const auto& e : gui->log()) opcodes.push_back(e.opcode);
    EXPECT_EQ(opcodes, (std::vector<int32_t>{GHC_SET_TEXT, GHC_GET_TEXT, HPROBE_GUI_TEXT, GHC_SET_VALUE,
                                             GHC_GET_WIDE_TEXT, GHC_GET_WIDE_TEXT, HPROBE_GUI_TEXT}));
    EXPECT_EQ(gui->log()[2].value, 5);  // the text it set came back
    EXPECT_EQ(gui->log()[4].result, 5);  // wide length in 16-bit units
    EXPECT_EQ(gui->log()[6].value, 5);   // all five units copied ...
    EXPECT_EQ(gui->log()[6].opt, 1.0f);  // ... and nothing written past them
    EXPECT_EQ(gui->Text(0), "hello");
    uint32_t bits;
    const float f = 2.5f;
    std::memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(gui->ValueBits(1), bits);

    EXPECT_EQ(gui->Close(), 1);
    EXPECT_TRUE(gui->closed());
    EXPECT_EQ(gui->record(), nullptr);
    EXPECT_EQ(gui->Dispatch(GOP_QUERY), 0);
}

TEST(Gui, RefusedOnAFirstGenerationPlugin) {
    auto plugin = hosttest::LoadProbe("host_probe1");
    ASSERT_TRUE(plugin);
    std::string error;
    EXPECT_EQ(qvhost::GuiInstance::Create(plugin, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
