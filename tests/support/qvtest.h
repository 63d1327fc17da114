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

// A plug-in as shipped (it takes the processor's widest instruction-set path)
// or one of its builds pinned to a path (pinned/<path>/ of the build tree).
enum class Build { kShipped, kSse2, kAvx2, kAvx512 };
inline constexpr Build kEveryBuild[] = {Build::kShipped, Build::kSse2, Build::kAvx2,
                                        Build::kAvx512};

// "Shipped", "Sse2", "Avx2", "Avx512": for test names.
std::string BuildName(Build build);

// Why this processor cannot run `build` (it lacks the path's instructions,
// so the build would quietly take a narrower path); empty when it can.
std::string CannotRun(Build build);

// Plug-in `name` as `build`, loaded once per process; a failure is reported
// with the loader's reason and gives null.
std::shared_ptr<qvhost::Plugin> LoadBuild(const std::string& name, Build build);

// Skips the running test, with the reason, when this processor cannot run `build`.
#define QVTEST_SKIP_UNLESS_RUNNABLE(build)                              \
    do {                                                                \
        const std::string qvtest_why = ::qvtest::CannotRun(build);      \
        if (!qvtest_why.empty()) GTEST_SKIP() << qvtest_why;            \
    } while (0)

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
