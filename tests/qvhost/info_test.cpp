// qvhost info: every plug-in lists its pins; one module of each frame
// generation against a checked-in golden table; JSON and Markdown forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "qvhost_runner.h"
#include "qvtest.h"

namespace qvhosttest {
namespace {

struct Module {
    const char* name;
    const char* id;
    size_t pins;
    int generation;
};

// Identity strings and pin counts the modules publish.
const Module kModules[] = {
    {"soundreel", "NQ_SoundReel2", 14, 2}, {"tapedeck", "NQ_TapeDeck", 6, 2},
    {"delayline", "WF_Delay", 8, 2},       {"hall8", "LSQ Hall-8", 5, 2},
    {"traverser", "NQ_Traverser", 9, 2},   {"changepulse", "ChangePulse", 3, 1},
    {"mstovolt", "ms to Voltage", 2, 1},   {"levelgrab", "TRV LevelGrab", 4, 2},
};

class EveryPlugin : public ::testing::TestWithParam<Module> {};

TEST_P(EveryPlugin, JsonGivesIdentityAndEveryPin) {
    const Module& m = GetParam();
    if (BuiltPlugin(m.name).empty()) GTEST_SKIP() << m.name << " is not part of this build";
    const Outcome o = Qvhost({"info", "--json", m.name}, Folder("info-json"));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const nlohmann::json all = nlohmann::json::parse(o.out);
    ASSERT_EQ(all.size(), 1u);
    const nlohmann::json& j = all[0];
    EXPECT_EQ(j["id"], m.id);
    EXPECT_EQ(j["generation"], m.generation);
    ASSERT_EQ(j["pins"].size(), m.pins);
    for (size_t i = 0; i < m.pins; ++i) EXPECT_EQ(j["pins"][i]["index"], i);
    ASSERT_TRUE(j["version"].is_string()) << j["version"];
    EXPECT_EQ(j["version"], j["version_strings"]["FileVersion"]);
}

TEST_P(EveryPlugin, TableAndMarkdownListEveryPin) {
    const Module& m = GetParam();
    if (BuiltPlugin(m.name).empty()) GTEST_SKIP() << m.name << " is not part of this build";
    const Outcome table = Qvhost({"info", m.name}, Folder("info-table"));
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_NE(table.out.find("  id     " + std::string(m.id) + "\n"), std::string::npos) << table.out;
    const Outcome md = Qvhost({"info", "--markdown", m.name}, Folder("info-md"));
    ASSERT_EQ(md.exit_code, 0) << md.err;
    EXPECT_EQ(md.out.rfind("### " + std::string(m.name) + "\n", 0), 0u) << md.out;
    size_t rows = 0;
    for (const std::string& line : Lines(md.out)) {
        if (line.rfind("| ", 0) == 0 && line.find(" | ") != std::string::npos && line[2] >= '0' && line[2] <= '9') ++rows;
    }
    EXPECT_EQ(rows, m.pins) << md.out;
}

INSTANTIATE_TEST_SUITE_P(Modules, EveryPlugin, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.name); });

// The golden text leaves out the about lines (credits the module authors
// may reword), the plug-in's file (its folder and suffix differ by build)
// and the version (it names the commit).
std::string WithoutAboutAndFile(const std::string& text, const std::string& plugin_file) {
    std::string out;
    bool in_about = false;
    for (std::string line : Lines(text)) {
        if (line.rfind("  about  ", 0) == 0) {
            in_about = true;
            continue;
        }
        if (in_about && line.rfind("         ", 0) == 0) continue;
        in_about = false;
        if (line.rfind("  version ", 0) == 0) line = "  version <version>";
        std::string generic = line;
        std::replace(generic.begin(), generic.end(), '\\', '/');
        const auto at = generic.find(plugin_file);
        if (at != std::string::npos) line = generic.replace(at, plugin_file.size(), "<file>");
        out += line + "\n";
    }
    return out;
}

std::string Golden(const std::string& name) {
    std::ifstream in(std::string(QVHOST_GOLDEN_DIR) + "/" + name + ".txt");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GoldenTable : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenTable, MatchesTheCheckedInText) {
    const std::string name = GetParam();
    if (BuiltPlugin(name).empty()) GTEST_SKIP() << name << " is not part of this build";
    const Outcome o = Qvhost({"info", name}, Folder("info-golden"));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const std::string file = std::filesystem::path(BuiltPlugin(name)).generic_string();
    EXPECT_EQ(WithoutAboutAndFile(o.out, file), Golden(name));
}

// mstovolt: first generation; delayline: second generation, frame 2230.
INSTANTIATE_TEST_SUITE_P(OnePerGeneration, GoldenTable, ::testing::Values("mstovolt", "delayline"));

TEST(Info, SeveralPluginsByPathInOneJsonArray) {
    const std::string a = BuiltPlugin("mstovolt"), b = BuiltPlugin("changepulse");
    if (a.empty() || b.empty()) GTEST_SKIP() << "mstovolt and changepulse are not both built";
    const Outcome o = Qvhost({"info", "--json", a, b}, Folder("info-two"));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const nlohmann::json all = nlohmann::json::parse(o.out);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["frame_version"], 0);
    EXPECT_EQ(all[1]["frame_version"], 1000);
    // A choice list with its values.
    EXPECT_EQ(all[1]["pins"][2]["choices"], nlohmann::json::parse(R"([{"label":"No","value":0},{"label":"Yes","value":1}])"));
}

// A wildcard reaches the program as it is typed at a Windows prompt, and
// qvhost.exe expands it (a Unix shell does so itself before qvhost starts).
TEST(Info, AWildcardNamesEveryMatchingPlugin) {
    if (!qvtest::IsWin32Build()) GTEST_SKIP() << "the shell expands wildcards on Linux";
    const std::string any = BuiltPlugin("mstovolt");
    if (any.empty()) GTEST_SKIP() << "needs mstovolt";
    const std::string folder = std::filesystem::path(any).parent_path().string();
    size_t built = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) built += e.path().extension() == ".qvm";
    const Outcome o = Qvhost({"info", "--json", "*.qvm"}, folder);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(nlohmann::json::parse(o.out).size(), built);
}

}  // namespace
}  // namespace qvhosttest
