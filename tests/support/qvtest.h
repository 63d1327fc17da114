// Test support shared by all suites.
#pragma once
#include <string>

namespace qvtest {

// Full path of a built plug-in ("delayline" → .../plugins/delayline.so or .qvm).
std::string PluginPath(const std::string& name);

// Full path of a test-only plug-in (frame fixtures).
std::string TestPluginPath(const std::string& name);

// True when the tests run as the 32-bit Windows build (under wine).
bool IsWin32Build();

// A fresh, empty directory for this test's files (created on first use).
std::string TempDir(const std::string& test_name);

}  // namespace qvtest
