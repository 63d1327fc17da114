#include "qvtest.h"

#include <filesystem>

namespace qvtest {

std::string PluginPath(const std::string& name) {
    return std::string(QV_PLUGIN_DIR) + "/" + name + QV_PLUGIN_SUFFIX;
}

std::string TestPluginPath(const std::string& name) {
    return std::string(QV_TEST_PLUGIN_DIR) + "/" + name + QV_PLUGIN_SUFFIX;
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
