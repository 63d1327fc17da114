// `qvhost validate` on plug-ins with one deliberate fault each: every fault
// fails the check meant to catch it, the well-behaved control passes every
// check, and the summary line and exit code agree; checks run side by side
// each report their own time and verdict.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "qvtest.h"

namespace {

// One verdict line of the report, split at its blanks.
struct Result {
    std::string verdict, plugin, check;
    double seconds = 0.0;
};

// What one run of the validator printed and how it ended. The three name lists repeat the checks
// from results by verdict, in the order of the report.
struct Report {
    qvvalidate::ChildOutcome child;
    std::vector<Result> results;
    std::vector<std::string> failed;   // check names
    std::vector<std::string> passed;
    std::vector<std::string> skipped;
    std::string summary;               // the last line
};

std::string Qvhost() {
#ifdef _WIN32
    // The configured path gets a drive letter here, so it has to be valid from the root of drive
    // Z.
    return std::string("Z:") + QV_QVHOST_PATH;
#else
    return QV_QVHOST_PATH;
#endif
}

Report Validate(std::vector<std::string> args) {
    // Callers pass only what follows the subcommand; program and subcommand go in front of it.
    args.insert(args.begin(), {Qvhost(), "validate"});
    Report run;
    run.child = qvvalidate::RunChild(args, 600.0);
    std::istringstream lines(run.child.out);
    std::string line;
    while (std::getline(lines, line)) {
        // A carriage return left at the end would make the exact comparisons with the summary
        // fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Overwritten by each non-empty line, so the last one remains after the loop.
        if (!line.empty()) run.summary = line;
        std::istringstream words(line);
        std::string verdict, plugin, check;
        double seconds = 0.0;
        // Lines of another shape go through the same reads and are sorted out by the first word.
        // From "0 passed, 1 failed" the verdict is "0", which matches none of the three, so
        // nothing is recorded. Fields are split at blanks, so a plug-in name must not contain one.
        words >> verdict >> plugin >> check >> seconds;
        if (verdict == "PASS" || verdict == "FAIL" || verdict == "SKIP")
            run.results.push_back({verdict, plugin, check, seconds});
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
    // A null pointer means that no other text is accepted in place of the evidence.
    const char* sanitized;  // or this, where a sanitizer stops the child first
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, FailTheCheckMeantForThem) {
    const FaultCase& f = GetParam();
    // One check on one plug-in, so the summary below can be exact. The seed, the iteration count
    // and the check name come back in the reproduce line and must match the text expected there.
    std::vector<std::string> args = {"--seed", "11", "--iterations", "1", "--only", f.check};
    // The limit of 5 is also part of the evidence text for this fixture, "no result within 5 s";
    // change both together.
    if (std::string(f.fixture) == "hang") args.insert(args.end(), {"--time-limit", "5"});
    args.push_back(qvtest::TestPluginPath(std::string("validator_fault_") + f.fixture));
    const Report run = Validate(args);
    ASSERT_TRUE(run.child.started) << run.child.failure;
    // Sanitizer builds own the allocator: no allocation watch, no fresh-memory junk.
    if (Has(run.skipped, f.check) || run.child.out.find("fresh memory is not filled") != std::string::npos)
        GTEST_SKIP() << "not observable in this build: " << run.child.out;
    EXPECT_TRUE(Has(run.failed, f.check)) << run.child.out;
    // A failed verdict alone could have another cause; the text ties it to the fault built into
    // the fixture.
    EXPECT_TRUE(run.child.out.find(f.evidence) != std::string::npos ||
                (f.sanitized != nullptr && run.child.out.find(f.sanitized) != std::string::npos))
        << run.child.out;
    EXPECT_EQ(run.summary, "0 passed, 1 failed") << run.child.out;
    EXPECT_EQ(run.child.exit_code, 1);
    // Searched as a part of the output, so further options printed after the check name do no
    // harm.
    EXPECT_NE(run.child.out.find("reproduce: qvhost validate --seed 11 --iterations 1 --only " + std::string(f.check)),
              std::string::npos)
        << run.child.out;
}

// The fixtures shared and pin_table appear twice: shared must be caught by two different checks,
// while pin_table must give two separate messages from the same check.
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
        // The index keeps the names apart where a fixture appears twice. The check name is left
        // out because its hyphens are not allowed in a test name.
        return std::string(info.param.fixture) + "_" + std::to_string(info.index);
    });

TEST(Validator, WellBehavedModulePassesEveryCheck) {
    const std::string json = qvtest::TempDir("validator-control") + "/results.json";
    const Report run = Validate({"--seed", "3", "--iterations", "1", "--json", json,
                              qvtest::TestPluginPath("validator_fault_none")});
    ASSERT_TRUE(run.child.started) << run.child.failure;
    EXPECT_TRUE(run.failed.empty()) << run.child.out;
    EXPECT_EQ(run.child.exit_code, 0) << run.child.out;
    // An empty list of failures proves little if no check ran, so at least one must have passed.
    ASSERT_FALSE(run.passed.empty());
    // The expected count comes from the verdict lines themselves, so adding a check does not break
    // this test.
    EXPECT_EQ(run.summary, std::to_string(run.passed.size()) + " passed, 0 failed");
    std::ifstream in(json);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"failed\": 0"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"check\": \"realtime-alloc\""), std::string::npos);
}

std::string FixtureFile(const std::string& fixture) {
    const std::string path = qvtest::TestPluginPath("validator_fault_" + fixture);
    // The report names a plug-in by its file name, so the directory is cut off. With no separator
    // find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole string.
    return path.substr(path.find_last_of("/\\") + 1);
}

// A check that takes seconds (opening the slow module) beside quick ones and a
// failing one, all at once: no check's time or verdict is another's, as it
// would be were a long check's child to hold a quick sibling's pipes open.
TEST(Validator, ChecksSideBySideEachReportTheirOwnTimeAndVerdict) {
    // Four checks on three plug-ins make 12 results, and 12 jobs let all of them run at once.
    const Report run = Validate({"--seed", "5", "--iterations", "1", "--jobs", "12", "--only",
                                 "load,identity,pin-table,lifecycle", qvtest::TestPluginPath("validator_fault_slow"),
                                 qvtest::TestPluginPath("validator_fault_pin_table"),
                                 qvtest::TestPluginPath("validator_fault_none")});
    ASSERT_EQ(run.results.size(), 12u) << run.child.out;
    const Result* slow = nullptr;
    for (const Result& r : run.results) {
        // Only one pair of plug-in and check may fail; the other three checks on the same faulty
        // plug-in must pass.
        const bool faulty = r.plugin == FixtureFile("pin_table") && r.check == "pin-table";
        EXPECT_EQ(r.verdict, faulty ? "FAIL" : "PASS") << r.plugin << " " << r.check << "\n" << run.child.out;
        // Points into run.results, which is const and stays unchanged, so the address remains
        // valid and can be used below to leave this entry out.
        if (r.plugin == FixtureFile("slow") && r.check == "lifecycle") slow = &r;
    }
    ASSERT_NE(slow, nullptr) << run.child.out;
    // Dozens of opens at 250 ms each.
    EXPECT_GT(slow->seconds, 4.0) << run.child.out;
    for (const Result& r : run.results) {
        if (&r == slow) continue;
        // Measured against the slow check rather than a fixed time, so a loaded machine that slows
        // everything down matters less.
        EXPECT_LT(r.seconds, slow->seconds / 2) << r.plugin << " " << r.check << "\n" << run.child.out;
    }
    EXPECT_EQ(run.summary, "11 passed, 1 failed") << run.child.out;
}

// The limit each check was given, from the JSON report.
double TimeLimit(const std::string& json, const std::string& check) {
    // Read as text, one line at a time: this works only while a check's name and its time limit
    // stand on the same line of the report.
    std::istringstream lines(json);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("\"check\": \"" + check + "\"") == std::string::npos) continue;
        const size_t at = line.find("\"time_limit\": ");
        // 14 is the length of the searched text with its quotes, colon and blank, so stod starts
        // at the first digit and stops at whatever follows the number.
        if (at != std::string::npos) return std::stod(line.substr(at + 14));
    }
    // Stands for a check or limit that was not found.
    return 0.0;
}

TEST(Validator, TimeLimitsGrowWithIterationsWhereTheWorkDoes) {
    std::string reports[2];
    const char* counts[2] = {"1", "25"};
    for (int i = 0; i < 2; ++i) {
        // The count is part of the file name, so the second report cannot overwrite the first.
        const std::string json = qvtest::TempDir("validator-limits") + "/results" + counts[i] + ".json";
        const Report run = Validate({"--seed", "3", "--iterations", counts[i], "--only", "identity,lifecycle",
                                     "--json", json, qvtest::TestPluginPath("validator_fault_none")});
        EXPECT_EQ(run.summary, "2 passed, 0 failed") << run.child.out;
        std::ifstream in(json);
        std::stringstream text;
        text << in.rdbuf();
        reports[i] = text.str();
    }
    // An identity has nothing to repeat; lifecycle rounds grow with the count.
    EXPECT_GT(TimeLimit(reports[0], "identity"), 0.0) << reports[0];
    // Equality means something only because the first limit was found to be above 0; two missing
    // entries would both read as 0 and be equal.
    EXPECT_EQ(TimeLimit(reports[1], "identity"), TimeLimit(reports[0], "identity"));
    // The count grows 25 times but the limit need only more than double, which leaves room for a
    // part that does not depend on the count.
    EXPECT_GT(TimeLimit(reports[1], "lifecycle"), 2 * TimeLimit(reports[0], "lifecycle")) << reports[1];
}

TEST(Validator, PatternsPickAndSkipChecks) {
    // load is both picked and skipped, and skipping wins. The pattern with the star must find
    // pin-table and nothing else.
    const Report run = Validate({"--seed", "3", "--only", "pin-*,load", "--skip", "load",
                              qvtest::TestPluginPath("validator_fault_none")});
    EXPECT_EQ(run.passed, std::vector<std::string>{"pin-table"}) << run.child.out;
    EXPECT_EQ(run.summary, "1 passed, 0 failed");
}

TEST(Validator, NothingToValidateIsAFailure) {
    // A name that matches no check must count as a failure, or a misspelt one would look like a
    // successful run.
    const Report none = Validate({"--only", "no-such-check", qvtest::TestPluginPath("validator_fault_none")});
    EXPECT_EQ(none.summary, "0 passed, 1 failed") << none.child.out;
    EXPECT_NE(none.child.exit_code, 0);
    // Here the check exists but the plug-in file does not; this too has to end as one failure.
    const Report missing = Validate({"--seed", "3", "--only", "load", qvtest::TestPluginPath("no_such_plugin")});
    EXPECT_EQ(missing.summary, "0 passed, 1 failed") << missing.child.out;
    EXPECT_NE(missing.child.exit_code, 0);
}

TEST(Validator, ListNamesEveryCheckWithItsDescription) {
    const Report run = Validate({"--list"});
    EXPECT_EQ(run.child.exit_code, 0);
    for (const char* name : {"pin-table", "realtime-alloc", "determinism", "protocol-abuse", "fp-control"}) {
        // The blank after the name rules out a match on the start of a longer check name.
        EXPECT_NE(run.child.out.find(std::string(name) + " "), std::string::npos) << name;
    }
}

}  // namespace
