// The validator's checks. Each runs alone in a child process (child.cpp) on
// one plug-in; it reports problems, notes, or why it does not apply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvhost.h"
#include "session.h"

namespace qvvalidate {

class CheckContext {
public:
    CheckContext(std::string plugin_path, uint64_t seed, int iterations, std::string work_dir);

    const std::string& plugin_path() const { return plugin_path_; }
    uint64_t seed() const { return seed_; }
    int iterations() const { return iterations_; }
    // A fresh directory inside the child's own work directory.
    std::string Dir(const std::string& name);

    // Loads the plug-in; null (and a problem) when it does not load.
    std::shared_ptr<qvhost::Plugin> Load();
    // A plan with this check's defaults, seeded from the check seed and `n`.
    SessionPlan Plan(uint64_t n);
    // Runs a whole session; its findings become problems. Returns the digest.
    uint64_t RunSession(const std::shared_ptr<qvhost::Plugin>& plugin, const SessionPlan& plan);
    // Adds the findings of a finished session as problems.
    void Report(const Session& session, const std::string& what);

    void Problem(const std::string& text);
    void Note(const std::string& text);
    void Skip(const std::string& reason);

    const std::vector<std::string>& problems() const { return problems_; }
    const std::vector<std::string>& notes() const { return notes_; }
    const std::string& skipped() const { return skip_; }

private:
    std::string plugin_path_;
    uint64_t seed_;
    int iterations_;
    std::string work_dir_;
    int dirs_ = 0;
    std::vector<std::string> problems_;
    std::vector<std::string> notes_;
    std::string skip_;
};

struct CheckInfo {
    const char* name;
    const char* description;
    // Hostile sequences: failed-check reports of the frame are expected.
    bool reports_expected;
    // Time limit: a base plus a part per iteration, so that a long run is no
    // false hang. Sized on the slowest module under wine with eight checks at
    // once on a machine loaded past its cores (wine's one server then serves
    // every child's file operations in turn), with half as much again to spare.
    double base_seconds;
    double seconds_per_iteration;
    void (*run)(CheckContext&);
};

const std::vector<CheckInfo>& AllChecks();
const CheckInfo* FindCheck(const std::string& name);
double TimeLimit(const CheckInfo& check, int iterations);

// Defined in the checks_*.cpp files.
void CheckLoad(CheckContext&);
void CheckIdentity(CheckContext&);
void CheckPinTable(CheckContext&);
void CheckLifecycle(CheckContext&);
void CheckInstances(CheckContext&);
void CheckSideBySide(CheckContext&);
void CheckThreads(CheckContext&);
void CheckReload(CheckContext&);
void CheckBlockSizes(CheckContext&);
void CheckSampleRates(CheckContext&);
void CheckRandomChanges(CheckContext&);
void CheckHostileValues(CheckContext&);
void CheckFilePins(CheckContext&);
void CheckSleepResume(CheckContext&);
void CheckAutoRepeat(CheckContext&);
void CheckDeterminism(CheckContext&);
void CheckRealtimeAlloc(CheckContext&);
void CheckFpControl(CheckContext&);
void CheckProtocolAbuse(CheckContext&);

// Sample rates the checks draw from: 8 kHz to 384 kHz, fractional ones too.
const std::vector<float>& SampleRates();

}  // namespace qvvalidate
