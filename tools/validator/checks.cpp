/*
 * Holds the state that one check works with, turns a seed into session plans and lists the checks
 * with their time limits. A check gets its library from Load and its settings from Plan, then
 * either hands both to RunSession or drives sessions itself and passes them to Report. Both ways
 * end in Problem, which keeps a short list of distinct texts. Plans depend only on the check seed
 * and the number passed in, apart from their directory, which is new on each call. The context has
 * no lock, so a check that starts threads has to collect results and report them from one thread.
 */
#include "checks.h"

#include <algorithm>
#include <filesystem>

#include "rng.h"

namespace qvvalidate {

namespace {
// Distinct problems kept per check. Later ones are dropped without a trace, so a list of twelve
// may stand for more.
constexpr size_t kMaxProblems = 12;
}

// An iteration count of 0 or below becomes 1, so checks that scale their loops by it still do some
// work.
CheckContext::CheckContext(std::string plugin_path, uint64_t seed, int iterations, std::string work_dir)
    : plugin_path_(std::move(plugin_path)), seed_(seed), iterations_(iterations < 1 ? 1 : iterations),
      work_dir_(std::move(work_dir)) {}

// The counter goes up on each call whatever the name, so Dir("s") gives s0000, then s0001. The
// error_code overload keeps a failed creation from throwing, and the path is returned either way.
std::string CheckContext::Dir(const std::string& name) {
    // Names of one length, so that file paths differ only in content.
    char index[16];
    std::snprintf(index, sizeof index, "%04d", dirs_++);
    const std::filesystem::path dir = std::filesystem::path(work_dir_) / (name + index);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

// A failed load is recorded here, so callers simply return on null.
std::shared_ptr<qvhost::Plugin> CheckContext::Load() {
    std::string error;
    std::shared_ptr<qvhost::Plugin> plugin = qvhost::Plugin::Load(plugin_path_, &error);
    if (!plugin) Problem("does not load: " + error);
    return plugin;
}

// The random draws happen in a fixed order from a generator of the plan's own. Adding or moving a
// draw changes the plans that existing seeds give, while draws a check makes from its own Rng do
// not affect them.
SessionPlan CheckContext::Plan(uint64_t n) {
    SessionPlan plan;
    plan.seed = Mix(seed_, n);
    Rng rng(plan.seed);
    const std::vector<float>& rates = SampleRates();
    // Half of the plans run at 44100; the other half pick from the whole table, which holds 44100
    // as well.
    plan.sample_rate = rng.Chance(0.5) ? 44100.0f : rates[rng.Below(static_cast<uint32_t>(rates.size()))];
    const int32_t blocks[] = {1, 7, 64, 100, 256, 509, 1024, 4096};
    // The 8 has to match the length of the array above.
    plan.block_size = blocks[rng.Below(8)];
    plan.length = 6000 + rng.Below(20000);
    // With one sample per block a session needs at least one call per sample, so the length of
    // 6000 to 25999 shrinks to 1500 to 6499.
    if (plan.block_size == 1) plan.length /= 4;
    // The largest start, 0x7FFFFFFE, plus the longest length still fits in 32 bits, so the clock
    // does not wrap within a plan.
    plan.start_clock = rng.Chance(0.5) ? 0u : rng.Below(0x7FFFFFFFu);
    // Short blocks mean many more calls for the same length, so each gets fewer changes: 0.05 at
    // block sizes 1 and 7, 0.4 from 64 up.
    plan.changes_per_call = plan.block_size < 64 ? 0.05 : 0.4;
    plan.dir = Dir("s");
    return plan;
}

// A session that cannot start gives digest 0 along with a problem, and callers that compare
// digests then compare against 0. Finish comes before the findings and the digest are read.
uint64_t CheckContext::RunSession(const std::shared_ptr<qvhost::Plugin>& plugin, const SessionPlan& plan) {
    Session session(plugin, plan);
    std::string error;
    if (!session.Start(&error)) {
        Problem("cannot create an instance: " + error);
        return 0;
    }
    session.RunToEnd();
    session.Finish();
    Report(session, "");
    return session.Digest();
}

// The prefix becomes part of the text that Problem compares, so one finding reported under "round
// 3" and "round 7" takes two of the twelve places.
void CheckContext::Report(const Session& session, const std::string& what) {
    for (const Finding& f : session.findings()) Problem((what.empty() ? "" : what + ": ") + f.text);
}

// Keeps the first occurrence of a text and ignores repeats, so a fault that shows in each block
// does not crowd out the others.
void CheckContext::Problem(const std::string& text) {
    for (const std::string& p : problems_) {
        if (p == text) return;
    }
    if (problems_.size() < kMaxProblems) problems_.push_back(text);
}

// Unlike problems, notes are neither capped nor checked for repeats.
void CheckContext::Note(const std::string& text) { notes_.push_back(text); }
void CheckContext::Skip(const std::string& reason) { skip_ = reason; }

// Plan and several checks pick by index, so adding or reordering rates changes what a given seed
// runs.
const std::vector<float>& SampleRates() {
    static const std::vector<float> rates = {8000.0f,   11025.0f,  16000.0f,  22050.0f,  32000.0f,
                                             44100.0f,  48000.0f,  88200.0f,  96000.0f,  176400.0f,
                                             192000.0f, 352800.0f, 384000.0f, 8000.25f,  44100.5f,
                                             47999.75f, 96000.001f, 383999.9f};
    return rates;
}

// Fields follow CheckInfo: name, description, whether failed-check reports are expected, base
// seconds, seconds per iteration, function. The table is built once and lives until the program
// ends, so the pointers FindCheck hands out stay valid.
const std::vector<CheckInfo>& AllChecks() {
    static const std::vector<CheckInfo> checks = {
        {"load", "the file loads, exports the entries of one generation and describes itself", false, 30, 0,
         &CheckLoad},
        {"identity", "identity record and frame version; other module indices and kinds answer 0", false, 30, 0,
         &CheckIdentity},
        {"pin-table",
         "pin descriptions: known types and directions, flags allowed by the frame version, defaults that parse "
         "for their type, well-formed choice lists; a query past the last pin answers 0 and writes nothing",
         false, 30, 0, &CheckPinTable},
        {"lifecycle", "create, open and close many times, also without opening and after processing", false, 60, 16,
         &CheckLifecycle},
        {"instances", "many instances alive at once, each with the results it has alone", false, 120, 7,
         &CheckInstances},
        {"side-by-side",
         "two instances opened side by side at different sample rates and block sizes, each with the results "
         "it has alone (modules that share rate-dependent values run both at one rate)",
         false, 60, 5, &CheckSideBySide},
        {"threads", "instances on several threads at once, each with the results it has alone", false, 120, 6,
         &CheckThreads},
        {"reload", "the library loaded, unloaded and loaded again, and loaded twice, gives the same results",
         false, 60, 0, &CheckReload},
        {"block-sizes", "block sizes 1, primes up to 4093 and 4096, with calls of random lengths and offsets",
         false, 120, 6, &CheckBlockSizes},
        {"sample-rates", "sample rates from 8 kHz to 384 kHz, fractional ones included", false, 120, 6,
         &CheckSampleRates},
        {"random-changes",
         "random legal sequences of pin status and value changes with finite inputs in each pin's range: "
         "outputs stay finite and never denormal",
         false, 120, 4, &CheckRandomChanges},
        {"hostile-values",
         "NaN, infinite, huge and denormal input values and out-of-range choices: no crash, hang or failed check",
         false, 120, 7, &CheckHostileValues},
        {"file-pins",
         "file pins naming missing, empty, truncated, malformed and good files, and folders, changed while "
         "running",
         false, 120, 13, &CheckFilePins},
        {"sleep-resume", "quiet stretches in which the module may sleep, woken again by changes", false, 120, 3,
         &CheckSleepResume},
        {"auto-repeat", "more host pins than described where the last pin repeats", false, 60, 1, &CheckAutoRepeat},
        {"determinism",
         "two runs of one seed give the same outputs, status reports, sleeps and files, with fresh memory "
         "filled differently in each run",
         false, 120, 2, &CheckDeterminism},
        {"realtime-alloc",
         "no memory allocation inside process calls and event deliveries in steady state (a per-module "
         "allowance covers resource changes)",
         false, 120, 3, &CheckRealtimeAlloc},
        {"fp-control", "the floating-point control state after every call into the module is the one before it",
         false, 60, 1, &CheckFpControl},
        {"protocol-abuse",
         "hostile call sequences (zero-length and negative calls, stale, early and unknown events, unknown "
         "opcodes, null records, processing before open) never crash; failed-check reports are expected",
         true, 60, 1, &CheckProtocolAbuse},
    };
    return checks;
}

// Compares the text exactly and returns the first match, so names in the table have to be unique.
// An unknown name gives null.
const CheckInfo* FindCheck(const std::string& name) {
    for (const CheckInfo& c : AllChecks()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// Raises the count to at least 1 just as CheckContext does, so limit and work agree. For
// "lifecycle" 5 iterations give 60 + 16 * 5 = 140 seconds, and 0 iterations give 76.
double TimeLimit(const CheckInfo& check, int iterations) {
    return check.base_seconds + check.seconds_per_iteration * std::max(iterations, 1);
}

}  // namespace qvvalidate
