// Shared helpers for the benchmarks.
#pragma once
#include <string>

inline std::string BenchPluginPath(const std::string& name) {
    return std::string(QV_PLUGIN_DIR) + "/" + name + ".so";
}
