#include "harness.h"

#include <windows.h>

#include <algorithm>

namespace qvmbench {

namespace {

// The call whose cost is taken off every timing: the loop and an indirect
// call that does nothing.
__attribute__((noinline)) void Nothing(void*) { __asm__ volatile(""); }

double Seconds() {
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

// Calls per round: enough that the slower subject takes the round's time.
int32_t CallsPerRound(Fixture& fixture, double round_seconds) {
    constexpr int32_t kMostCalls = 1 << 20;
    int32_t calls = 1;
    while (calls < kMostCalls) {
        fixture.Prepare(calls);
        const double slower =
            std::max(Time(fixture.Module(), calls), Time(fixture.Reference(), calls));
        if (slower >= round_seconds) break;
        calls *= 2;
    }
    return calls;
}

}  // namespace

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

bool Measure(const Row& row, const Settings& settings, Measurement* result, std::string* error) {
    std::unique_ptr<Fixture> fixture = row.make(error);
    if (fixture == nullptr) return false;
    const Subject empty{Nothing, nullptr, 1};
    const int32_t calls = CallsPerRound(*fixture, settings.round_seconds);

    std::vector<double> module_ns, reference_ns, ratios;
    for (int round = 0; round < settings.rounds; ++round) {
        fixture->Prepare(calls);
        const Subject module = fixture->Module();
        const Subject reference = fixture->Reference();
        double module_seconds, reference_seconds;
        // Alternating order, so neither subject always runs on the other's warm caches.
        if (round % 2 == 0) {
            module_seconds = Time(module, calls);
            reference_seconds = Time(reference, calls);
        } else {
            reference_seconds = Time(reference, calls);
            module_seconds = Time(module, calls);
        }
        const double empty_seconds = Time(empty, calls);
        const double per_module =
            (module_seconds - empty_seconds) / (double(calls) * module.samples);
        const double per_reference =
            (reference_seconds - empty_seconds) / (double(calls) * reference.samples);
        module_ns.push_back(per_module * 1e9);
        reference_ns.push_back(per_reference * 1e9);
        ratios.push_back(per_module / per_reference);
    }
    result->module_ns = Median(module_ns);
    result->reference_ns = Median(reference_ns);
    result->ratio = Median(ratios);
    return true;
}

}  // namespace qvmbench
