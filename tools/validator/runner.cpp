// The validator's parent side: picks the checks, runs each in a child
// process, judges what the child reported, prints and sums up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "checks.h"
#include "child.h"
#include "module_rules.h"
#include "child_process.h"
#include "validator.h"

namespace qvvalidate {

namespace {

enum class Verdict { kPass, kFail, kSkip };

// One plug-in paired with one check. A single worker fills in the results, and Validate reads them
// only once that task is marked done.
struct Task {
    std::string plugin;
    const CheckInfo* check = nullptr;
    Verdict verdict = Verdict::kPass;
    std::vector<std::string> problems;  // each may span lines
    std::vector<std::string> notes;
    std::string skip;
    double seconds = 0.0;
    double limit = 0.0;  // seconds the check was given
};

// The whole text has to match, so "pin" does not match "pins" but "pin*" does. A '*' first tries
// to stand for nothing and otherwise swallows one character and tries again.
bool Glob(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') return Glob(pattern + 1, text) || (*text != '\0' && Glob(pattern, text + 1));
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && Glob(pattern + 1, text + 1);
}

// Each option value may hold several patterns: "a,,b*" gives "a" and "b*". Empty items are
// dropped, so a value of only commas adds no filter.
std::vector<std::string> Patterns(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const std::string& g : given) {
        std::stringstream list(g);
        std::string item;
        while (std::getline(list, item, ',')) {
            if (!item.empty()) out.push_back(item);
        }
    }
    return out;
}

bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& p : patterns) {
        if (Glob(p.c_str(), name.c_str())) return true;
    }
    return false;
}

// Both separators count on every platform; a path ending in one gives an empty name.
std::string BaseName(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Reads the child's report and decides.
void Judge(Task& task, const ChildOutcome& child) {
    task.seconds = child.seconds;
    std::istringstream lines(child.out);
    std::string line;
    // Becomes true only on the child's "@end" line. Without it even exit code 0 is a failure,
    // because the check may have stopped halfway.
    bool ended = false;
    // The entry that "@more" lines extend. It points into a vector that may move when it grows,
    // which holds up because each push_back here is followed by setting it anew.
    std::string* last = nullptr;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // n is the length of the tag, and one separator after it is skipped: for "@problem no
        // name", rest(8) is "no name".
        auto rest = [&](size_t n) { return line.size() > n ? line.substr(n + 1) : std::string(); };
        if (line.rfind("@problem", 0) == 0) {
            task.problems.push_back(rest(8));
            last = &task.problems.back();
        } else if (line.rfind("@more", 0) == 0 && last != nullptr) {
            *last += "\n" + rest(5);
        } else if (line.rfind("@note", 0) == 0) {
            task.notes.push_back(rest(5));
            last = &task.notes.back();
        } else if (line.rfind("@skip", 0) == 0) {
            task.skip = rest(5);
            // A skip reason is a single line, so "@more" lines after it are dropped.
            last = nullptr;
        } else if (line == "@end") {
            ended = true;
        }
    }
    // What the plug-in or a sanitizer wrote on standard error.
    std::istringstream errs(child.err);
    int reported = 0;
    while (std::getline(errs, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool failed_check = line.find("check failed:") != std::string::npos;
        const bool sanitizer = line.find("runtime error:") != std::string::npos ||
                               line.find("ERROR: AddressSanitizer") != std::string::npos ||
                               line.find("WARNING: ThreadSanitizer") != std::string::npos ||
                               line.find("ERROR: LeakSanitizer") != std::string::npos;
        // Some checks provoke failed-check reports on purpose and say so with reports_expected.
        // Sanitizer reports count regardless of that flag.
        if ((failed_check && !task.check->reports_expected) || sanitizer) {
            // The first such line already fails the task, so five are enough to show and a flood
            // does not bury the rest.
            if (reported++ < 5) task.problems.push_back((failed_check ? "failed check reported: " : "") + line);
        }
    }
    // Only one of these three endings is reported, the earliest cause first: a child that never
    // started has no "@end" either, and calling that a missing result would mislead.
    if (!child.started) {
        task.problems.push_back("the check could not be started: " + child.failure);
    } else if (child.timed_out) {
        // The cast drops the fraction, so a limit of 2.5 is shown as 2 s.
        task.problems.push_back("hang: no result within " + std::to_string(static_cast<int>(task.limit)) + " s");
    } else if (child.crashed || child.exit_code != 0 || !ended) {
        // A sanitizer ends the process with an exit code after its report.
        const bool sanitized = child.err.find("runtime error:") != std::string::npos ||
                               child.err.find("SUMMARY: AddressSanitizer") != std::string::npos ||
                               child.err.find("SUMMARY: ThreadSanitizer") != std::string::npos;
        // Chooses the most telling description, from the crash text down to a child that exited
        // with 0 but never printed "@end".
        std::string what = child.crashed  ? child.failure
                           : sanitized    ? "crashed: the sanitizer stopped it (exit code " +
                                             std::to_string(child.exit_code) + ")"
                           : child.exit_code != 0 ? "exited with code " + std::to_string(child.exit_code)
                                                  : "ended without a result";
        // The last lines of standard error say why.
        std::vector<std::string> tail;
        std::istringstream all(child.err);
        while (std::getline(all, line)) {
            if (!line.empty()) tail.push_back(line);
        }
        // Keeps the last eight non-empty lines: with 20 lines, those from index 12 on.
        const size_t from = tail.size() > 8 ? tail.size() - 8 : 0;
        for (size_t i = from; i < tail.size(); ++i) what += "\n  " + tail[i];
        task.problems.push_back(what);
    }
    // Problems outrank a skip, so a child that printed "@skip" and then crashed still fails. With
    // neither, the verdict keeps its initial kPass.
    if (!task.problems.empty()) {
        task.verdict = Verdict::kFail;
    } else if (!task.skip.empty()) {
        task.verdict = Verdict::kSkip;
    }
}

// Indents the first line and each one after a line break, so problems of several lines stay
// aligned under their task.
std::string Indented(const std::string& text, const std::string& indent) {
    std::string out = indent;
    for (char ch : text) {
        out += ch;
        if (ch == '\n') out += indent;
    }
    return out;
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up do not turn negative and land in the control
    // character branch; they are copied unchanged.
    for (unsigned char ch : s) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", ch);
                out += esc;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    return out + "\"";
}

// Uses the seed that was in effect, not the option, so a run whose seed came from the clock can be
// repeated too.
std::string Reproduce(const Options& o, uint64_t seed, const Task& t) {
    return o.shown_command + " --seed " + std::to_string(seed) + " --iterations " + std::to_string(o.iterations) +
           " --only " + t.check->name + " " + t.plugin;
}

// Reads the tasks without a lock, so it must run after the workers have been joined. False means
// that the file could not be opened or a write failed.
bool WriteJson(const Options& o, uint64_t seed, const std::vector<Task>& tasks, int passed, int failed,
               int skipped) {
    std::ofstream out(o.json_path);
    if (!out) return false;
    out << "{\n  \"seed\": " << seed << ",\n  \"iterations\": " << o.iterations << ",\n  \"results\": [\n";
    for (size_t i = 0; i < tasks.size(); ++i) {
        const Task& t = tasks[i];
        const char* verdict = t.verdict == Verdict::kPass ? "pass" : t.verdict == Verdict::kFail ? "fail" : "skip";
        out << "    {\"plugin\": " << JsonText(t.plugin) << ", \"check\": " << JsonText(t.check->name)
            << ", \"verdict\": \"" << verdict << "\", \"seconds\": " << t.seconds
            << ", \"time_limit\": " << t.limit;
        if (t.verdict == Verdict::kSkip) out << ", \"reason\": " << JsonText(t.skip);
        out << ", \"problems\": [";
        for (size_t k = 0; k < t.problems.size(); ++k) out << (k ? ", " : "") << JsonText(t.problems[k]);
        out << "], \"notes\": [";
        for (size_t k = 0; k < t.notes.size(); ++k) out << (k ? ", " : "") << JsonText(t.notes[k]);
        out << "]";
        if (t.verdict == Verdict::kFail) out << ", \"reproduce\": " << JsonText(Reproduce(o, seed, t));
        out << "}" << (i + 1 < tasks.size() ? "," : "") << "\n";
    }
    out << "  ],\n  \"passed\": " << passed << ",\n  \"failed\": " << failed << ",\n  \"skipped\": " << skipped
        << "\n}\n";
    return static_cast<bool>(out);
}

int ListChecks(std::ostream& out) {
    size_t width = 0;
    // The longest name sets the column; each name is then padded to two characters beyond it.
    for (const CheckInfo& c : AllChecks()) width = std::max(width, std::string(c.name).size());
    for (const CheckInfo& c : AllChecks()) {
        out << c.name << std::string(width + 2 - std::string(c.name).size(), ' ') << c.description << " [limit "
            << c.base_seconds << " s";
        if (c.seconds_per_iteration > 0) out << " + " << c.seconds_per_iteration << " s per iteration";
        out << "]\n";
    }
    out << "\nPer-module allowances and input ranges:\n";
    for (const ModuleRules& r : AllRules()) {
        out << "  " << r.id << ":";
        if (r.allocations_per_change > 0) {
            out << " up to " << r.allocations_per_change << " allocation(s) after a change of";
            for (size_t i = 0; i < r.resource_pins.size(); ++i) out << (i ? ", " : " ") << '"' << r.resource_pins[i] << '"';
            out << " (" << r.allocation_reason << ")";
        }
        for (const InputDomain& d : r.domains) out << " finite inputs of \"" << d.pin << "\" in [" << d.low << ", " << d.high << "]";
        if (r.shares_rate_values) out << "; shares rate-dependent values across instances";
        out << '\n';
    }
    return 0;
}

// Ends with the same kind of summary line as a full run, so a reader of the output finds a failure
// count here as well.
int Fail(std::ostream& out, const std::string& why) {
    out << "qvhost validate: " << why << '\n' << "0 passed, 1 failed" << std::endl;
    return 1;
}

}  // namespace

// Returns 0 when nothing failed, 1 when a check failed or the run could not start, and 2 for a
// child call without exactly one plug-in. In child mode the result is whatever RunChildCheck
// returns. Skipped checks do not affect the result.
int Validate(const Options& o, std::ostream& out) {
    if (o.list) return ListChecks(out);
    const uint64_t seed =
        o.seed_given ? o.seed
                     : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ULL;
    // Child mode runs one check right here. It has to come before the code below, which would
    // start further processes.
    if (!o.child_check.empty()) {
        if (o.plugins.size() != 1) return 2;
        return RunChildCheck(o.child_check, o.plugins[0], seed, o.iterations);
    }
    if (o.plugins.empty()) return Fail(out, "no plug-in given");
    if (o.self_command.empty() || o.self_command[0].empty()) return Fail(out, "cannot find this program to run checks");

    const std::vector<std::string> only = Patterns(o.only);
    const std::vector<std::string> skip = Patterns(o.skip);
    std::vector<const CheckInfo*> checks;
    // The tasks keep pointers to these entries, so the list behind AllChecks has to outlive the
    // run.
    for (const CheckInfo& c : AllChecks()) {
        // No --only pattern means all checks. A name matched by both options is left out.
        if (!only.empty() && !Matches(only, c.name)) continue;
        if (Matches(skip, c.name)) continue;
        checks.push_back(&c);
    }
    if (checks.empty()) return Fail(out, "no check matches --only/--skip (see --list)");

    // Filled completely before a thread starts and not resized afterwards, since workers and the
    // printing loop hold references to its elements. Two plug-ins with three checks put the first
    // plug-in at indexes 0 to 2.
    std::vector<Task> tasks;
    for (const std::string& plugin : o.plugins) {
        for (const CheckInfo* c : checks) {
            Task t;
            t.plugin = plugin;
            t.check = c;
            tasks.push_back(t);
        }
    }
    // hardware_concurrency may return 0, hence the lower bound of 1. With 16 hardware threads the
    // default is 8, and with only 3 tasks it drops to 3. A given job count is not held to 8, only
    // to the number of tasks.
    int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    jobs = std::min<int>(jobs, static_cast<int>(tasks.size()));
    out << "validating " << o.plugins.size() << " plug-in(s) with " << checks.size() << " check(s), seed " << seed
        << (o.seed_given ? "" : " (chosen at random)") << ", iterations " << o.iterations << ", " << jobs
        << " at a time" << std::endl;

    std::mutex mutex;
    std::condition_variable done_cv;
    // Guarded by the mutex on both sides: vector<bool> packs its flags into shared words, so even
    // writes to different indexes would clash.
    std::vector<bool> done(tasks.size(), false);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to just one worker, so a task needs no lock while
        // it is being worked on.
        for (size_t i = next++; i < tasks.size(); i = next++) {
            Task& t = tasks[i];
            // Stored before the child runs because Judge quotes it in the message about a hang.
            t.limit = o.time_limit > 0.0 ? o.time_limit : TimeLimit(*t.check, o.iterations);
            std::vector<std::string> argv = o.self_command;
            // The seed is passed on explicitly, so the child works with the one announced here and
            // not one from its own clock.
            argv.insert(argv.end(), {kChildOption, t.check->name, "--seed", std::to_string(seed), "--iterations",
                                     std::to_string(o.iterations), t.plugin});
            Judge(t, RunChild(argv, t.limit));
            // Taken only to set the flag, after the child has ended and been judged. Holding it
            // earlier would make the children run one at a time.
            std::lock_guard<std::mutex> lock(mutex);
            done[i] = true;
            done_cv.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);

    int passed = 0, failed = 0, skipped = 0;
    // Prints in task order however the tasks finish, so a quick later task waits for a slow
    // earlier one.
    for (size_t i = 0; i < tasks.size(); ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate covers a task that finished before this wait began. Seeing the flag
            // under the lock also makes the worker's results visible here.
            done_cv.wait(lock, [&] { return done[i]; });
        }
        const Task& t = tasks[i];
        char head[256];
        const char* verdict = t.verdict == Verdict::kPass ? "PASS" : t.verdict == Verdict::kFail ? "FAIL" : "SKIP";
        // A longer head is cut to fit the buffer.
        std::snprintf(head, sizeof head, "%s  %-16s %-15s %6.2f s", verdict, BaseName(t.plugin).c_str(),
                      t.check->name, t.seconds);
        out << head;
        if (t.verdict == Verdict::kSkip) out << "  " << t.skip;
        out << '\n';
        for (const std::string& p : t.problems) out << Indented(p, "      ") << '\n';
        for (const std::string& n : t.notes) out << Indented("note: " + n, "      ") << '\n';
        if (t.verdict == Verdict::kFail) out << "      reproduce: " << Reproduce(o, seed, t) << '\n';
        out.flush();
        if (t.verdict == Verdict::kPass) ++passed;
        if (t.verdict == Verdict::kFail) ++failed;
        if (t.verdict == Verdict::kSkip) ++skipped;
    }
    // The workers use locals of this function by reference, and destroying a thread that was not
    // joined would end the program.
    for (std::thread& w : workers) w.join();

    // A report that cannot be written counts as one more failure, so the exit code becomes 1 even
    // when each check passed.
    if (!o.json_path.empty() && !WriteJson(o, seed, tasks, passed, failed, skipped)) {
        out << "cannot write " << o.json_path << '\n';
        ++failed;
    }
    if (skipped > 0) out << skipped << " skipped\n";
    out << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}

}  // namespace qvvalidate
