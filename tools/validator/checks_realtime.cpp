// No allocation on the real-time path.
#include <algorithm>

#include "alloc_watch.h"
#include "checks.h"

namespace qvvalidate {

namespace {

// Builds the tail of a problem message: at most two allocation sites with ten frames each, so one
// bad call cannot flood the report. Each part opens with a newline, so the result can be appended
// to a sentence. With no recorded sites it is empty.
std::string Where(const alloc::Tally& tally) {
    std::string text;
    for (size_t i = 0; i < tally.sites.size() && i < 2; ++i) {
        text += "\n    allocation of " + std::to_string(tally.sites[i].bytes) + " bytes at:";
        for (size_t f = 0; f < tally.sites[i].frames.size() && f < 10; ++f) text += "\n      " + tally.sites[i].frames[f];
    }
    return text;
}

}  // namespace

// Steps sessions call by call and compares the allocations of each call with a running budget that
// resource changes refill. If allocations cannot be watched, in this build or for this plug-in,
// the check is skipped and not failed, since a count of zero would then prove nothing.
void CheckRealtimeAlloc(CheckContext& c) {
    std::string why;
    if (!alloc::Available(&why)) {
        c.Skip(why);
        return;
    }
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    if (!alloc::Attach(*plugin, &why)) {
        c.Skip(why);
        return;
    }
    const ModuleRules& rules = RulesFor(plugin->description().identity.id);
    uint64_t measured_calls = 0;
    uint64_t open_calls = 0;
    uint64_t allowed = 0;
    uint64_t deliveries = 0;
    for (int i = 0; i < 6 * c.iterations(); ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        plan.changes_per_call = 0.3;
        plan.length = 20000;
        if (i % 2 == 1) {
            // Long stretches of steady state: resource pins change seldom.
            for (const qvhost::PinInfo& p : plugin->description().pins) {
                bool resource = false;
                for (const std::string& r : rules.resource_pins) resource = resource || r == p.name;
                // A module without resource pins gets all its pins listed here.
                if (!resource) plan.focus_pins.push_back(p.name);
            }
            plan.focus_share = 0.95;
            plan.length = 40000;
        }
        Session session(plugin, plan);
        std::string error;
        if (!session.Start(&error)) {
            c.Problem("cannot create an instance: " + error);
            return;
        }
        // Each resource change grants its allowance to the calls that follow
        // it, until used up.
        int64_t budget = 0;
        // Declared outside the call loop, so a later problem can still name the last call that
        // refilled the budget.
        std::string since = "no resource change yet";
        for (;;) {
            const uint32_t clock = session.instance()->clock();
            // Only Step() runs while the watch is armed. The tally is taken before disarming, and
            // the strings below are built afterwards, so the check's own allocations are not
            // counted against the module.
            alloc::Arm(true);
            const bool more = session.Step();
            const alloc::Tally tally = alloc::Take();
            alloc::Arm(false);
            if (!more) break;
            if (session.resource_changes() > 0) {
                // What the previous change left unused may still come (a take's
                // first block), but no more than one change's worth of it.
                const int64_t per = rules.allocations_per_change;
                // With 2 allocations per change, one change and 1 left over, the budget becomes
                // min(1 + 2, 2 * 2) = 3. With 3 left over it is min(3 + 2, 4) = 4, so unused
                // allowance cannot pile up over a session.
                budget = std::min(budget + per * session.resource_changes(), per * (session.resource_changes() + 1));
                since = "last resource change in the call from clock " + std::to_string(clock);
            } else if (budget == 0) {
                // Counted before anything is granted from the budget, so a call that uses up the
                // last of it still counts as open.
                ++measured_calls;
            } else {
                ++open_calls;
            }
            const int64_t count = static_cast<int64_t>(tally.count);
            // A call with 3 allocations and a budget of 2 is granted 2, leaves the budget at 0 and
            // reports 1.
            const int64_t granted = std::min(count, budget);
            budget -= granted;
            allowed += static_cast<uint64_t>(granted);
            if (count > granted) {
                c.Problem(std::to_string(count - granted) + " allocation(s) in the call from clock " +
                          std::to_string(clock) + " (process call or event delivery, steady state; session " +
                          std::to_string(i) + ", " + since + ", its allowance used up)" + Where(tally));
            }
        }
        session.Finish();
        deliveries += session.deliveries();
        c.Report(session, "");
    }
    c.Note(std::to_string(measured_calls) + " calls measured with no allowance left, " + std::to_string(open_calls) +
           " with part of an allowance unused, " + std::to_string(deliveries) + " events delivered, " +
           std::to_string(allowed) + " allocation(s) within the module's allowance" +
           (rules.allocation_reason.empty() ? std::string() : " (" + rules.allocation_reason + ")"));
}

}  // namespace qvvalidate
