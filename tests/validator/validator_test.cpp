// `qvhost validate` on plug-ins with one deliberate fault each: every fault
// fails the check meant to catch it, the well-behaved control passes every
// check, and the summary line and exit code agree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "qvtest.h"

namespace {

struct Report {
    qvvalidate::ChildOutcome child;
    std::vector<std::string> failed;   // check names
    std::vector<std::string> passed;
    std::vector<std::string> skipped;
    std::string summary;               // the last line
};

std::string Qvhost() {
#ifdef _WIN32
    return std::string("Z:") + QV_QVHOST_PATH;
#else
    return QV_QVHOST_PATH;
#endif
}

Report Validate(std::vector<std::string> args) {
    args.insert(args.begin(), {Qvhost(), "validate"});
    Report run;
    run.child = qvvalidate::RunChild(args, 600.0);
    std::istringstream lines(run.child.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) run.summary = line;
        std::istringstream words(line);
        std::string verdict, plugin, check;
        words >> verdict >> plugin >> check;
        if (verdict == "FAIL") run.failed.push_back(check);
        if (verdict == "PASS") run.passed.push_back(check);
        if (verdict == "SKIP") run.skipped.push_back(check);
    }
    return run;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names) {
        if (n == name) return true;
    }
    return false;
}

struct FaultCase {
    const char* fixture;
    const char* check;      // the check that must fail
    const char* evidence;   // text the report must contain
    const char* sanitized;  // or this, where a sanitizer stops the child first
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, FailTheCheckMeantForThem) {
    const FaultCase& f = GetParam();
    std::vector<std::string> args = {"--seed", "11", "--iterations", "1", "--only", f.check};
    if (std::string(f.fixture) == "hang") args.insert(args.end(), {"--time-limit", "5"});
    args.push_back(qvtest::TestPluginPath(std::string("validator_fault_") + f.fixture));
    const Report run = Validate(args);
    ASSERT_TRUE(run.child.started) << run.child.failure;
    // Sanitizer builds own the allocator: no allocation watch, no fresh-memory junk.
    if (Has(run.skipped, f.check) || run.child.out.find("fresh memory is not filled") != std::string::npos)
        GTEST_SKIP() << "not observable in this build: " << run.child.out;
    EXPECT_TRUE(Has(run.failed, f.check)) << run.child.out;
    EXPECT_TRUE(run.child.out.find(f.evidence) != std::string::npos ||
                (f.sanitized != nullptr && run.child.out.find(f.sanitized) != std::string::npos))
        << run.child.out;
    EXPECT_EQ(run.summary, "0 passed, 1 failed") << run.child.out;
    EXPECT_EQ(run.child.exit_code, 1);
    EXPECT_NE(run.child.out.find("reproduce: qvhost validate --seed 11 --iterations 1 --only " + std::string(f.check)),
              std::string::npos)
        << run.child.out;
}

INSTANTIATE_TEST_SUITE_P(
    Validator, Faults,
    testing::Values(FaultCase{"alloc", "realtime-alloc", "allocation of 64 bytes", nullptr},
                    FaultCase{"denormal", "random-changes", "denormal sample", nullptr},
                    FaultCase{"nan", "random-changes", "from finite inputs", nullptr},
                    FaultCase{"crash", "random-changes", "crashed", nullptr},
                    FaultCase{"hang", "random-changes", "hang: no result within 5 s", nullptr},
                    FaultCase{"fp_state", "fp-control", "changed the floating-point control state", nullptr},
                    FaultCase{"uninitialised", "determinism", "two runs of one seed differ", nullptr},
                    FaultCase{"shared", "instances", "gives other results than alone", nullptr},
                    FaultCase{"shared", "threads", "gives other results than alone", "ThreadSanitizer: data race"},
                    FaultCase{"pin_table", "pin-table", "is not in the choice list", nullptr},
                    FaultCase{"pin_table", "pin-table", "writes into the record", nullptr},
                    FaultCase{"failed_check", "random-changes", "failed check reported", nullptr}),
    [](const testing::TestParamInfo<FaultCase>& info) {
        return std::string(info.param.fixture) + "_" + std::to_string(info.index);
    });

TEST(Validator, WellBehavedModulePassesEveryCheck) {
    const std::string json = qvtest::TempDir("validator-control") + "/results.json";
    const Report run = Validate({"--seed", "3", "--iterations", "1", "--json", json,
                              qvtest::TestPluginPath("validator_fault_none")});
    ASSERT_TRUE(run.child.started) << run.child.failure;
    EXPECT_TRUE(run.failed.empty()) << run.child.out;
    EXPECT_EQ(run.child.exit_code, 0) << run.child.out;
    ASSERT_FALSE(run.passed.empty());
    EXPECT_EQ(run.summary, std::to_string(run.passed.size()) + " passed, 0 failed");
    std::ifstream in(json);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"failed\": 0"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"check\": \"realtime-alloc\""), std::string::npos);
}

TEST(Validator, PatternsPickAndSkipChecks) {
    const Report run = Validate({"--seed", "3", "--only", "pin-*,load", "--skip", "load",
                              qvtest::TestPluginPath("validator_fault_none")});
    EXPECT_EQ(run.passed, std::vector<std::string>{"pin-table"}) << run.child.out;
    EXPECT_EQ(run.summary, "1 passed, 0 failed");
}

TEST(Validator, NothingToValidateIsAFailure) {
    const Report none = Validate({"--only", "no-such-check", qvtest::TestPluginPath("validator_fault_none")});
    EXPECT_EQ(none.summary, "0 passed, 1 failed") << none.child.out;
    EXPECT_NE(none.child.exit_code, 0);
    const Report missing = Validate({"--seed", "3", "--only", "load", qvtest::TestPluginPath("no_such_plugin")});
    EXPECT_EQ(missing.summary, "0 passed, 1 failed") << missing.child.out;
    EXPECT_NE(missing.child.exit_code, 0);
}

TEST(Validator, ListNamesEveryCheckWithItsDescription) {
    const Report run = Validate({"--list"});
    EXPECT_EQ(run.child.exit_code, 0);
    for (const char* name : {"pin-table", "realtime-alloc", "determinism", "protocol-abuse", "fp-control"}) {
        EXPECT_NE(run.child.out.find(std::string(name) + " "), std::string::npos) << name;
    }
}

}  // namespace
