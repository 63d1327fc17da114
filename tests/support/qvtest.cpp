#include "qvtest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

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

std::string TempDir(const std::string& test_name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qvtest-" + test_name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

}  // namespace qvtest
