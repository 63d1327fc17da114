/*
 * Gives the tests a plugin that is loaded once and shared, a directory for each test, and
 * instances started with a file and a playing gate. Load and creation errors are recorded as test
 * failures here, and the caller then gets a null pointer.
 */
#include "soundreel_fixture.h"

#include "qvtest.h"

namespace srtest {

qvhost::PinValue StepAt(std::uint32_t clock, float before, float after) {
    return qvhost::PinValue::Samples(qvhost::Source::Generator(
        [=](std::uint32_t c) { return c < clock ? before : after; }, PS_STREAMING));
}

namespace {

std::shared_ptr<qvhost::Plugin> LoadOnce(const std::string& path) {
    std::string error;
    auto p = qvhost::Plugin::Load(path, &error);
    EXPECT_TRUE(p) << error;
    return p;
}

}  // namespace

std::shared_ptr<qvhost::Plugin> SoundReel() {
    // A failed load is kept as null and not tried again; SetUp then stops each test that uses the
    // fixture.
    static std::shared_ptr<qvhost::Plugin> plugin = LoadOnce(qvtest::PluginPath("soundreel"));
    return plugin;
}

void SoundReelTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
        // Names of parameterized tests contain slashes, which would otherwise split the path into
        // nested directories.
        if (c == '/') c = '-';
    }
    dir_ = qvtest::TempDir("soundreel-" + name);
    ASSERT_TRUE(SoundReel());
}

std::unique_ptr<qvhost::Instance> SoundReelTest::Start(const std::string& file,
                                                      std::map<std::int32_t, qvhost::PinValue> values,
                                                      std::int32_t block_size, float sample_rate,
                                                      std::shared_ptr<qvhost::Plugin> plugin) {
    qvhost::InstanceOptions options;
    options.block_size = block_size;
    options.sample_rate = sample_rate;
    options.initial = std::move(values);
    // Set after the move, so the file argument wins over an entry for this pin in the map.
    options.initial[kFile] = qvhost::PinValue::Text(file);
    if (options.initial.count(kGate) == 0) options.initial[kGate] = Streaming(Volts(5));
    std::string error;
    auto instance = qvhost::Instance::Create(std::move(plugin), options, &error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

}  // namespace srtest
