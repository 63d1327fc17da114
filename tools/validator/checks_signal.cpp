// Processing under varied hosts: block sizes, sample rates, random changes,
// hostile values, files, sleeping, repeated pins, repeatability.
#include "alloc_watch.h"
#include "checks.h"
#include "pin_model.h"
#include "rng.h"
#include "sample_files.h"

namespace qvvalidate {

void CheckBlockSizes(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    const int32_t sizes[] = {1, 2, 3, 5, 7, 13, 31, 64, 127, 257, 509, 1021, 2039, 4093, 4096};
    // Runs on across all sizes, so each session asks for a plan with its own index instead of
    // repeating the same few for each size.
    uint64_t n = 0;
    for (int32_t size : sizes) {
        for (int k = 0; k < c.iterations(); ++k) {
            SessionPlan plan = c.Plan(n++);
            plan.block_size = size;
            // Even rounds vary the call lengths and odd rounds do not, so a single iteration
            // covers only the varied kind.
            plan.random_lengths = k % 2 == 0;
            // From 8 samples up a session lasts about twelve full blocks: size 64 gives 768
            // samples, while 4096 would give 49152 and is cut to 30000. Twelve blocks of 1 to 7
            // samples would be too short to show much, so those sizes get a fixed 2000.
            plan.length = size < 8 ? 2000u : std::min<uint32_t>(30000u, static_cast<uint32_t>(size) * 12u);
            // Small blocks mean many calls, up to 2000 for size 1, so the rate per call is kept
            // low to leave stretches without changes.
            plan.changes_per_call = size < 64 ? 0.02 : 0.5;
            c.RunSession(plugin, plan);
        }
    }
}

void CheckSampleRates(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    uint64_t n = 0;
    for (float rate : SampleRates()) {
        for (int k = 0; k < c.iterations(); ++k) {
            SessionPlan plan = c.Plan(n++);
            plan.sample_rate = rate;
            plan.length = 9000;
            c.RunSession(plugin, plan);
        }
    }
}

void CheckRandomChanges(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    for (int i = 0; i < 8 * c.iterations(); ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        // Sessions 0, 3, 6 and so on change pins heavily; the others leave more calls undisturbed
        // between changes.
        plan.changes_per_call = i % 3 == 0 ? 2.0 : 0.4;
        c.RunSession(plugin, plan);
    }
}

void CheckHostileValues(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    for (int i = 0; i < 8 * c.iterations(); ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        plan.values = ValueSet::kHostile;
        // The two rates alternate, so hostile values arrive both in quick succession and with time
        // to act on the state in between.
        plan.changes_per_call = i % 2 == 0 ? 1.5 : 0.4;
        c.RunSession(plugin, plan);
    }
}

void CheckFilePins(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    std::vector<std::string> names;
    for (const qvhost::PinInfo& p : plugin->description().pins) {
        if (IsFilePin(p)) names.push_back(p.name);
    }
    // Decided before any session starts: with an empty focus list the sessions would not exercise
    // files at all.
    if (names.empty()) {
        c.Skip("the plug-in has no file pins");
        return;
    }
    for (int i = 0; i < 6 * c.iterations(); ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        plan.focus_pins = names;
        plan.focus_share = 0.4;
        plan.changes_per_call = 0.6;
        plan.length = 30000;
        c.RunSession(plugin, plan);
    }
}

void CheckSleepResume(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    uint64_t slept = 0;
    for (int i = 0; i < 6 * c.iterations(); ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        plan.quiet = 0.3;
        plan.changes_per_call = 0.2;
        plan.length = 40000;
        // The session is driven by hand here because the slept samples are read from it after the
        // run, and RunSession() returns only a number.
        Session session(plugin, plan);
        std::string error;
        if (!session.Start(&error)) {
            c.Problem("cannot create an instance: " + error);
            return;
        }
        session.RunToEnd();
        session.Finish();
        c.Report(session, "");
        slept += session.slept_samples();
    }
    // A plug-in that never sleeps is noted and not reported as a problem.
    c.Note(slept > 0 ? "slept through " + std::to_string(slept) + " samples" : "never asked to sleep");
}

void CheckAutoRepeat(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    const std::vector<qvhost::PinInfo>& pins = plugin->description().pins;
    // The empty test must come first, as back() on an empty vector is undefined.
    if (pins.empty() || (pins.back().flags & IO_AUTO_REPEAT) == 0) {
        c.Skip("the last pin does not repeat (no IO_AUTO_REPEAT)");
        return;
    }
    for (int i = 0; i < 4 * c.iterations(); ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        // The host always has at least one pin more than the description. With 5 described pins, i
        // from 0 to 6 gives 6 to 12 pins, and then the cycle starts again.
        plan.host_pin_count = static_cast<int32_t>(pins.size()) + 1 + i % 7;
        c.RunSession(plugin, plan);
    }
}

void CheckDeterminism(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    std::string why;
    // Attach() is tried only if watching is available, and `why` keeps the reason of whichever
    // step failed. The check goes on without the fill, since two runs can still be compared.
    const bool junk = alloc::Available(&why) && alloc::Attach(*plugin, &why);
    if (!junk) c.Note("fresh memory is not filled in this build: " + why);
    for (int i = 0; i < 3 * c.iterations(); ++i) {
        const SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        // The two runs differ only in the byte that fresh memory is filled with, so a result that
        // depends on memory nobody initialised shows up as a difference.
        alloc::SetJunkFill(0x00);
        const uint64_t first = c.RunSession(plugin, plan);
        // Files left by the first run would give the second a different starting point, so the
        // directory is emptied while the plan stays the same.
        RemoveTreeContents(plan.dir);
        alloc::SetJunkFill(0xFF);
        const uint64_t second = c.RunSession(plugin, plan);
        // Set back before the comparison, so the message below is not built under the second run's
        // fill.
        alloc::SetJunkFill(-1);
        if (first != second)
            c.Problem("session " + std::to_string(i) + " (" + std::to_string(plan.sample_rate) + " Hz, block " +
                      std::to_string(plan.block_size) +
                      "): two runs of one seed differ (outputs, status reports, sleeps or files)");
    }
}

void CheckFpControl(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    for (int i = 0; i < 3 * c.iterations(); ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        if (i % 2 == 1) plan.values = ValueSet::kHostile;
        Session session(plugin, plan);
        std::string error;
        if (!session.Start(&error)) {
            c.Problem("cannot create an instance: " + error);
            return;
        }
        session.RunToEnd();
        session.Finish();
        for (const Finding& f : session.findings()) {
            // Only this kind of finding is passed on. Report() is not called, so other findings of
            // these sessions do not fail this check.
            if (f.kind == "fp-state") c.Problem(f.text);
        }
    }
}

}  // namespace qvvalidate
