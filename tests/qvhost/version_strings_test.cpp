// The version strings qvhost info reads from a plug-in file: every shipped
// file of this build carries them (a .qvm as a version resource, a .so as a
// section), and damaged or foreign images give nothing rather than a read
// out of bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvtest.h"
#include "version_strings.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReleaseNumber() {
    std::ifstream in(std::string(QV_TEST_SOURCE_DIR) + "/../VERSION");
    std::string number;
    in >> number;
    return number;
}

// The release number, then the commit's short hash and a dirty mark when
// built from git: "1.0.0", "1.0.0-1a2b3c4" or "1.0.0-1a2b3c4-dirty".
bool IsReleaseVersion(const std::string& text, const std::string& number) {
    if (text.compare(0, number.size(), number) != 0) return false;
    std::string rest = text.substr(number.size());
    if (rest.empty()) return true;
    const std::string dirty = "-dirty";
    if (rest.size() > dirty.size() && rest.compare(rest.size() - dirty.size(), dirty.size(), dirty) == 0) {
        rest.resize(rest.size() - dirty.size());
    }
    const std::string hash = rest.substr(1);
    return rest[0] == '-' && hash.size() >= 4 &&
           hash.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class ShippedFile : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedFile, CarriesTheVersionStrings) {
    const std::string name = GetParam();
    const std::string path = qvtest::PluginPath(name);
    if (!std::ifstream(path)) GTEST_SKIP() << name << " is not part of this build";
    const std::string suffix = qvtest::IsWin32Build() ? ".qvm" : ".so";

    const qvcli::VersionStrings strings = qvcli::ReadVersionStrings(path);
    const std::string number = ReleaseNumber();
    ASSERT_FALSE(number.empty());
    const auto value = [&](const char* key) {
        const auto found = strings.find(key);
        return found != strings.end() ? found->second : "<" + std::string(key) + " missing>";
    };
    EXPECT_TRUE(IsReleaseVersion(value("FileVersion"), number)) << value("FileVersion");
    EXPECT_EQ(value("ProductVersion"), value("FileVersion"));
    EXPECT_EQ(value("InternalName"), name);
    EXPECT_EQ(value("OriginalFilename"), name + suffix);
    EXPECT_EQ(value("ProductName"), "qvmodules");
    EXPECT_EQ(value("LegalCopyright").rfind("Copyright", 0), 0u) << value("LegalCopyright");
    EXPECT_NE(value("FileDescription").find(": "), std::string::npos) << value("FileDescription");
}

INSTANTIATE_TEST_SUITE_P(Product, ShippedFile,
                         ::testing::Values("soundreel", "tapedeck", "delayline", "hall8", "traverser",
                                           "changepulse", "mstovolt", "levelgrab"));

TEST(VersionStrings, NoneInWhatIsNoImage) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'M', 'Z'},
        {0x7f, 'E', 'L', 'F'},
        std::vector<uint8_t>(4096, 0),
        std::vector<uint8_t>(4096, 0xFF),
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        EXPECT_TRUE(qvcli::VersionStringsOfImage(bytes).empty()) << bytes.size() << " bytes";
    }
    EXPECT_TRUE(qvcli::ReadVersionStrings(qvtest::TempDir("no-image") + "/absent").empty());
}

// Every prefix length (in steps) and every byte set to extremes: the reader
// stays inside the image (the sanitizer builds see any read beyond it).
TEST(VersionStrings, DamagedImagesAreReadSafely) {
    const std::string path = qvtest::PluginPath("hall8");
    std::vector<uint8_t> image = FileBytes(path);
    if (image.empty()) GTEST_SKIP() << "hall8 is not part of this build";
    ASSERT_FALSE(qvcli::VersionStringsOfImage(image).empty());

    for (size_t length = 0; length < image.size(); length += 127) {
        const std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        for (const auto& [key, value] : qvcli::VersionStringsOfImage(prefix)) {
            EXPECT_LE(key.size() + value.size(), length);
        }
    }
    for (size_t at = 0; at < image.size(); ++at) {
        const uint8_t kept = image[at];
        for (const uint8_t damage : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            image[at] = damage;
            for (const auto& [key, value] : qvcli::VersionStringsOfImage(image)) {
                EXPECT_LE(key.size() + value.size(), image.size());
            }
        }
        image[at] = kept;
    }
}

}  // namespace
