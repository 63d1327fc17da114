// qvhost info: every plug-in lists its pins; one module of each frame
// generation against a checked-in golden table; JSON and Markdown forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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

// One plug-in's part of a listing of several: its lines from the one that
// starts with `head` up to the next that starts a part.
std::vector<std::string> PartOf(const std::string& text, const std::string& head,
                                bool (*starts_part)(const std::string&)) {
    std::vector<std::string> part;
    bool in = false;
    for (const std::string& line : Lines(text)) {
        if (starts_part(line)) in = line.rfind(head, 0) == 0;
        if (in) part.push_back(line);
    }
    return part;
}

bool StartsTablePart(const std::string& line) { return !line.empty() && line[0] != ' '; }
bool StartsMarkdownPart(const std::string& line) { return line.rfind("### ", 0) == 0; }

// Every built plug-in is listed in one call of each form, as a user lists a
// folder of them; each plug-in's test reads its own part.
class EveryPlugin : public ::testing::TestWithParam<Module> {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> built;
        for (const Module& m : kModules) {
            if (!BuiltPlugin(m.name).empty()) built.push_back(m.name);
        }
        if (built.empty()) return;
        const std::map<std::string, std::vector<std::string>> forms = {
            {"json", {"info", "--json"}}, {"table", {"info"}}, {"markdown", {"info", "--markdown"}}};
        for (auto [form, args] : forms) {
            args.insert(args.end(), built.begin(), built.end());
            listings_[form] = Qvhost(args, Folder("info-all"));
        }
    }
    static void TearDownTestSuite() { listings_.clear(); }
    void SetUp() override {
        if (BuiltPlugin(GetParam().name).empty()) GTEST_SKIP() << GetParam().name << " is not part of this build";
    }
    static const Outcome& Listing(const std::string& form) { return listings_.at(form); }

private:
    static std::map<std::string, Outcome> listings_;
};

std::map<std::string, Outcome> EveryPlugin::listings_;

TEST_P(EveryPlugin, JsonGivesIdentityAndEveryPin) {
    const Module& m = GetParam();
    const Outcome& o = Listing("json");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const nlohmann::json all = nlohmann::json::parse(o.out);
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const nlohmann::json& j) { return j["plugin"] == m.name; });
    ASSERT_NE(it, all.end()) << o.out;
    const nlohmann::json& j = *it;
    EXPECT_EQ(j["id"], m.id);
    EXPECT_EQ(j["generation"], m.generation);
    ASSERT_EQ(j["pins"].size(), m.pins);
    for (size_t i = 0; i < m.pins; ++i) EXPECT_EQ(j["pins"][i]["index"], i);
    ASSERT_TRUE(j["version"].is_string()) << j["version"];
    EXPECT_EQ(j["version"], j["version_strings"]["FileVersion"]);
}

TEST_P(EveryPlugin, TableAndMarkdownListEveryPin) {
    const Module& m = GetParam();
    const Outcome& table = Listing("table");
    ASSERT_EQ(table.exit_code, 0) << table.err;
    const std::vector<std::string> lines = PartOf(table.out, std::string(m.name) + "  ", StartsTablePart);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  id     " + std::string(m.id)), lines.end()) << table.out;
    const Outcome& md = Listing("markdown");
    ASSERT_EQ(md.exit_code, 0) << md.err;
    const std::vector<std::string> section = PartOf(md.out, "### " + std::string(m.name), StartsMarkdownPart);
    ASSERT_FALSE(section.empty()) << md.out;
    EXPECT_EQ(section[0], "### " + std::string(m.name));
    size_t rows = 0;
    for (const std::string& line : section) {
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
