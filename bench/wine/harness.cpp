/*
 * Times a row's module and references in alternating rounds and reduces the rounds to medians.
 * Measure builds the fixture, lets CallsPerRound settle one call count for the whole row, then
 * times the subjects and an empty call in each round. Module and reference times are compared
 * within a round before the median is taken, so a slowdown lasting a whole round affects both
 * sides of its ratio. The fixture must outlive the timing because subjects point into it.
 */
#include "harness.h"

#include <windows.h>

#include <algorithm>

namespace qvmbench {

namespace {

// The call whose cost is taken off every timing: the loop and an indirect
// call that does nothing.
__attribute__((noinline)) void Nothing(void*) { __asm__ volatile(""); }

double Seconds() {
    // The counter's frequency is fixed while the system runs, so it is asked for once and kept.
    static const double period = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1.0 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * period;
}

double Time(const Subject& subject, int32_t calls) {
    void (*const call)(void*) = subject.call;
    void* const context = subject.context;
    const double start = Seconds();
    for (int32_t i = 0; i < calls; ++i) call(context);
    return Seconds() - start;
}

// Calls per round: enough that the slowest subject takes the round's time.
int32_t CallsPerRound(Fixture& fixture, double round_seconds) {
    constexpr int32_t kMostCalls = 1 << 20;
    int32_t calls = 1;
    // Doubles until the slowest subject fills the round: at 0.1 ms a call and a 2 ms round, 16
    // calls take 1.6 ms and 32 take 3.2 ms, so 32 is returned. The cap ends the search for very
    // cheap subjects.
    while (calls < kMostCalls) {
        fixture.Prepare(calls);
        double slowest = Time(fixture.Module(), calls);
        for (const Subject& reference : fixture.References()) {
            slowest = std::max(slowest, Time(reference, calls));
        }
        if (slowest >= round_seconds) break;
        calls *= 2;
    }
    return calls;
}

}  // namespace

// Takes a copy, so sorting leaves the caller's round order alone. For 1, 2, 4 and 9 it gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

bool Measure(const Row& row, const Settings& settings, std::vector<Measurement>* lines,
             std::string* error) {
    std::unique_ptr<Fixture> fixture = row.make(error);
    if (fixture == nullptr) return false;
    const Subject empty{Nothing, nullptr, 1};
    const int32_t calls = CallsPerRound(*fixture, settings.round_seconds);

    std::vector<double> module_ns;
    std::vector<std::vector<double>> reference_ns(row.lines.size()), ratios(row.lines.size());
    for (int round = 0; round < settings.rounds; ++round) {
        fixture->Prepare(calls);
        // Each round starts one subject further along: no subject always
        // runs on the same other's warm caches.
        std::vector<Subject> subjects = fixture->References();
        subjects.insert(subjects.begin(), fixture->Module());
        std::vector<double> ns(subjects.size());
        for (size_t k = 0; k < subjects.size(); ++k) {
            // With three subjects, round 1 runs them in the order 1, 2, 0. Results are stored by
            // subject, not by turn, so ns[0] stays the module.
            const size_t s = (k + static_cast<size_t>(round)) % subjects.size();
            ns[s] = Time(subjects[s], calls);
        }
        const double empty_seconds = Time(empty, calls);
        for (size_t s = 0; s < subjects.size(); ++s) {
            // Gives nanoseconds per sample: 2 ms left after the empty loop, over 1024 calls of
            // 1024 samples, is about 1.91.
            ns[s] = (ns[s] - empty_seconds) / (double(calls) * subjects[s].samples) * 1e9;
        }
        module_ns.push_back(ns[0]);
        for (size_t l = 0; l < row.lines.size(); ++l) {
            double slowest = 0.0;
            for (int r : row.lines[l].of) {
                // Index 0 of ns is the module, so reference r sits at r + 1.
                slowest = std::max(slowest, ns[static_cast<size_t>(r) + 1]);
            }
            reference_ns[l].push_back(slowest);
            ratios[l].push_back(ns[0] / slowest);
        }
    }
    lines->assign(row.lines.size(), Measurement{});
    for (size_t l = 0; l < row.lines.size(); ++l) {
        (*lines)[l].module_ns = Median(module_ns);
        (*lines)[l].reference_ns = Median(reference_ns[l]);
        (*lines)[l].ratio = Median(ratios[l]);
    }
    return true;
}

}  // namespace qvmbench
