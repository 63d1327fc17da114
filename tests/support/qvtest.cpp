/*
 * Gives suites their plug-ins, instances and scratch directories. Names become paths, paths become
 * loaded plug-ins, and those go into CreateInstance; failures are recorded as non-fatal test
 * failures, so callers must check for null. Pinned builds are cached per process, and scratch
 * directories share a root named after the process id.
 */
#include "qvtest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "isa.h"

#ifdef _WIN32
#include <process.h>
#define QV_PROCESS_ID _getpid
#else
#include <unistd.h>
#define QV_PROCESS_ID getpid
#endif

namespace qvtest {

std::string PluginPath(const std::string& name) {
    return std::string(QV_PLUGIN_DIR) + "/" + name + QV_PLUGIN_SUFFIX;
}

std::string TestPluginPath(const std::string& name) {
    return std::string(QV_TEST_PLUGIN_DIR) + "/" + name + QV_PLUGIN_SUFFIX;
}

namespace {

std::shared_ptr<qvhost::Plugin> LoadFile(const std::string& path) {
    std::string error;
    auto plugin = qvhost::Plugin::Load(path, &error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

}  // namespace

std::shared_ptr<qvhost::Plugin> LoadPlugin(const std::string& name) { return LoadFile(PluginPath(name)); }

std::string BuildName(Build build) {
    switch (build) {
    case Build::kSse2: return "Sse2";
    case Build::kAvx2: return "Avx2";
    case Build::kAvx512: return "Avx512";
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enum.
    case Build::kShipped: break;
    }
    return "Shipped";
}

std::string CannotRun(Build build) {
    if (build == Build::kAvx2 && !qv::UseAvx2()) {
        return "this processor has no AVX2: the avx2 build is not tested here";
    }
    if (build == Build::kAvx512 && !qv::UseAvx512()) {
        return "this processor has no AVX-512: the avx512 build is not tested here";
    }
    return "";
}

std::shared_ptr<qvhost::Plugin> LoadBuild(const std::string& name, Build build) {
    // Held through the load as well, so two threads asking for the same build cannot both load it.
    static std::mutex guard;
    static std::map<std::pair<std::string, Build>, std::shared_ptr<qvhost::Plugin>> loaded;
    const std::lock_guard<std::mutex> lock(guard);
    // A new key starts as null and the reference writes the result straight into the map. A failed
    // load leaves null there, so the next call tries again.
    std::shared_ptr<qvhost::Plugin>& plugin = loaded[{name, build}];
    if (plugin != nullptr) return plugin;
    // Indexed by the enum's value, so the order must follow Build: kAvx2 is 2 and picks "/avx2/".
    // The first entry only fills the place of kShipped.
    const char* const folders[] = {"", "/sse2/", "/avx2/", "/avx512/"};
    plugin = build == Build::kShipped
                 ? LoadPlugin(name)
                 : LoadFile(QV_PINNED_DIR + std::string(folders[static_cast<int>(build)]) + name +
                            QV_PLUGIN_SUFFIX);
    return plugin;
}

std::shared_ptr<qvhost::Plugin> LoadTestPlugin(const std::string& name) {
    return LoadFile(TestPluginPath(name));
}

std::unique_ptr<qvhost::Instance> CreateInstance(std::shared_ptr<qvhost::Plugin> plugin,
                                                 const qvhost::InstanceOptions& options) {
    std::string error;
    auto instance = qvhost::Instance::Create(std::move(plugin), options, &error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

bool IsWin32Build() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

namespace {

// One root per test process, so suites running at the same time (two presets,
// two developers) never clear each other's files. Removed at exit when every
// test passed; kept for a look otherwise.
class ProcessTempRoot {
public:
    ProcessTempRoot()
        : path_(std::filesystem::temp_directory_path() /
                ("qvtest-" + std::to_string(QV_PROCESS_ID()))) {}
    ~ProcessTempRoot() {
        if (::testing::UnitTest::GetInstance()->Passed()) {
            // The error-code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

std::string TempDir(const std::string& test_name) {
    namespace fs = std::filesystem;
    static const ProcessTempRoot root;
    fs::path dir = root.path() / test_name;
    std::error_code ec;
    // Clears what an earlier call with the same name left behind; a directory that does not exist
    // is no error.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

}  // namespace qvtest
