/*
 * Finds the plug-in file an argument means and loads it. LoadPlugin goes through ResolvePlugin,
 * which accepts an existing file as it stands and otherwise looks a bare name up in PluginFolder.
 * BuiltNames lists the plug-ins of a folder, both to recognise a release folder and to suggest
 * names in errors.
 */
#include "plugin_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli_platform.h"
#include "errors.h"
#include "text_util.h"

namespace fs = std::filesystem;

namespace qvcli {

namespace {

// With no known executable path the current folder stands in.
fs::path ExecutableFolder() {
    const std::string self = platform::ExecutablePath();
    return self.empty() ? fs::current_path() : fs::path(self).parent_path();
}

// A dot or slash marks a path, so "delayline.so" is not looked up in the plug-in folder.
bool IsBareName(const std::string& argument) {
    return !argument.empty() && argument.find_first_of("/\\.") == std::string::npos;
}

// A missing folder yields an empty list, since the error_code overloads do not throw. Sorting is
// needed because directory order is unspecified.
std::vector<std::string> BuiltNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == platform::kPluginSuffix) names.push_back(it->path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string PluginFolder(const std::string& plugin_dir) {
    if (!plugin_dir.empty()) return plugin_dir;
    // An unpacked release holds the program beside the plug-ins.
    const fs::path self = ExecutableFolder();
    if (!BuiltNames(self).empty()) return self.string();
    return (self / ".." / ".." / "plugins").lexically_normal().string();
}

std::string ResolvePlugin(const std::string& argument, const std::string& plugin_dir) {
    std::error_code error;
    // A file in the working directory that has exactly this name wins over a plug-in in the
    // folder.
    if (fs::is_regular_file(argument, error)) return argument;
    if (!IsBareName(argument)) {
        if (fs::exists(argument, error)) throw UsageError("plug-in " + Quoted(argument) + " is not a file");
        throw UsageError("plug-in file " + Quoted(argument) + " does not exist");
    }
    const fs::path folder = PluginFolder(plugin_dir);
    const fs::path file = folder / (argument + platform::kPluginSuffix);
    if (fs::is_regular_file(file, error)) return file.string();
    const std::vector<std::string> built = BuiltNames(folder);
    if (built.empty()) {
        throw UsageError("plug-in " + Quoted(argument) + " not found: no plug-ins in " + folder.string() +
                         " (build them, or give --plugin-dir or a path)");
    }
    throw UsageError("plug-in " + Quoted(argument) + " not found in " + folder.string() + DidYouMean(argument, built) +
                     " (built: " + Join(built, ", ") + ")");
}

std::shared_ptr<qvhost::Plugin> LoadPlugin(const std::string& argument, const std::string& plugin_dir) {
    const std::string path = ResolvePlugin(argument, plugin_dir);
    std::string why;
    std::shared_ptr<qvhost::Plugin> plugin = qvhost::Plugin::Load(path, &why);
    if (plugin == nullptr) throw UsageError("plug-in " + Quoted(argument) + " does not load: " + why);
    return plugin;
}

std::string PluginStem(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace qvcli
