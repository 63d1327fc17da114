// Test support shared by all suites.
#pragma once
#include <memory>
#include <string>

#include "qvhost.h"

namespace qvtest {

// Full path of a built plug-in ("delayline" → .../plugins/delayline.so or .qvm).
std::string PluginPath(const std::string& name);

// Full path of a test-only plug-in (frame fixtures).
std::string TestPluginPath(const std::string& name);

// A built plug-in or a test-only one, loaded; a failure is reported with the
// loader's reason and gives null.
std::shared_ptr<qvhost::Plugin> LoadPlugin(const std::string& name);
std::shared_ptr<qvhost::Plugin> LoadTestPlugin(const std::string& name);

// An instance made with `options`; a failure is reported with its reason and
// gives null.
std::unique_ptr<qvhost::Instance> CreateInstance(std::shared_ptr<qvhost::Plugin> plugin,
                                                 const qvhost::InstanceOptions& options);

// True when the tests run as the 32-bit Windows build (under wine).
bool IsWin32Build();

// A fresh, empty directory for this test's files (created on first use),
// private to this test process.
std::string TempDir(const std::string& test_name);

}  // namespace qvtest
