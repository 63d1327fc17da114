// Linked into the suites of a wavefile build pinned to one path
// (QV_PINNED_BUILD): every test is skipped, with the reason, where this
// processor cannot run that path, rather than passing on a narrower one.
#include <gtest/gtest.h>

#include "qvtest.h"

namespace {

class PinnedPath : public testing::Environment {
public:
    void SetUp() override { QVTEST_SKIP_UNLESS_RUNNABLE(qvtest::Build::QV_PINNED_BUILD); }
};

testing::Environment* const kPinnedPath = testing::AddGlobalTestEnvironment(new PinnedPath);

}  // namespace
