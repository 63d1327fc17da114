// Objects coming and going, several at once, on several threads, across
// loads of the library.
#include <thread>

#include "checks.h"
#include "rng.h"
#include "sample_files.h"

namespace qvvalidate {

namespace {

// Runs the sessions of `plans` together, one call each in turn, and
// compares every digest with the one the plan gives alone.
void CompareWithSolo(CheckContext& c, const std::shared_ptr<qvhost::Plugin>& plugin,
                     const std::vector<SessionPlan>& plans, const std::string& what) {
    // The solo runs come first and serve as the reference. Each plan is used again below with the
    // same directory, so its contents are removed in between to give both runs the same start.
    std::vector<uint64_t> solo;
    for (const SessionPlan& plan : plans) {
        solo.push_back(c.RunSession(plugin, plan));
        RemoveTreeContents(plan.dir);
    }
    std::vector<std::unique_ptr<Session>> sessions;
    // All sessions are started before the first step, so every instance is alive during the whole
    // run. If one cannot start, the check ends without comparing the rest.
    for (const SessionPlan& plan : plans) {
        auto s = std::make_unique<Session>(plugin, plan);
        std::string error;
        if (!s->Start(&error)) {
            c.Problem("cannot create instance " + std::to_string(sessions.size()) + ": " + error);
            return;
        }
        sessions.push_back(std::move(s));
    }
    for (bool any = true; any;) {
        any = false;
        // Step has to stand on the left: with the operands swapped, the first session that still
        // has work would keep the later ones from being called. The loop ends after a full turn in
        // which no session had work left, so shorter sessions are still called until the longest
        // is through.
        for (auto& s : sessions) any = s->Step() || any;
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
        sessions[i]->Finish();
        c.Report(*sessions[i], what);
        // The digest is read after Finish, as in RunSession, so both values cover the same
        // stretch.
        if (sessions[i]->Digest() != solo[i])
            c.Problem(what + ": instance " + std::to_string(i) + " of " + std::to_string(sessions.size()) +
                      " gives other results than alone (outputs, status reports, sleeps or files differ)");
    }
}

}  // namespace

// Runs 40 short rounds per iteration on one loaded library, so anything a closed object leaves
// behind meets the next ones. Digests are not compared here; only findings and the answers to
// close count.
void CheckLifecycle(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    Rng rng(c.seed());
    const int rounds = 40 * c.iterations();
    for (int i = 0; i < rounds; ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        // About a quarter of the rounds have length 0, which opens and closes without processing;
        // the others run up to 2999.
        plan.length = rng.Below(4) == 0 ? 0 : rng.Below(3000);
        qvhost::InstanceOptions options;
        options.sample_rate = plan.sample_rate;
        options.block_size = plan.block_size;
        // About one round in five creates an object and closes it without opening. The options
        // serve only that case, since opened rounds take their settings from the plan through
        // Session.
        options.open = rng.Chance(0.8);
        if (!options.open) {
            std::string error;
            auto instance = qvhost::Instance::Create(plugin, options, &error);
            if (!instance) {
                c.Problem("cannot create an instance without opening it: " + error);
                return;
            }
            if (instance->Close() != 1) c.Problem("OP_CLOSE of an object never opened does not answer 1");
            continue;
        }
        Session session(plugin, plan);
        std::string error;
        if (!session.Start(&error)) {
            c.Problem("cannot create an instance: " + error);
            return;
        }
        session.RunToEnd();
        // Closes by hand to see the answer, so Finish below runs on an instance that is already
        // closed.
        const intptr_t answer = session.instance()->Close();
        if (answer != 1) c.Problem("OP_CLOSE answers " + std::to_string(answer) + ", not 1");
        session.Finish();
        c.Report(session, "round " + std::to_string(i));
    }
}

void CheckInstances(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    // One iteration gives 32 instances, four give 56.
    const int count = 24 + 8 * c.iterations();
    Rng rng(c.seed());
    const float rate = SampleRates()[rng.Below(static_cast<uint32_t>(SampleRates().size()))];
    std::vector<SessionPlan> plans;
    for (int i = 0; i < count; ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        plan.sample_rate = rate;  // library-wide values follow the rate: one rate for all
        // Rate, block size and length replace the drawn values, but the change rate stays: a plan
        // drawn with block size 7 keeps 0.05 changes per call at 256.
        plan.block_size = 256;
        plan.length = 4000 + rng.Below(4000);
        plans.push_back(plan);
    }
    CompareWithSolo(c, plugin, plans, std::to_string(count) + " instances at " + std::to_string(rate) + " Hz");
}

void CheckSideBySide(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    // With values shared across the library, a second rate would change the first instance's
    // results, and the comparison would report a difference that is expected.
    const bool one_rate = RulesFor(plugin->description().identity.id).shares_rate_values;
    if (one_rate) c.Note("the module shares rate-dependent values across its library: both instances at one rate");
    for (int round = 0; round < 2 * c.iterations(); ++round) {
        // Each round takes two new plan numbers, so round 3 uses 6 and 7.
        std::vector<SessionPlan> plans = {c.Plan(2 * round), c.Plan(2 * round + 1)};
        // Only the rate is made equal; the block sizes may still differ.
        if (one_rate) plans[1].sample_rate = plans[0].sample_rate;
        CompareWithSolo(c, plugin, plans, "two instances side by side");
    }
}

// Runs each plan alone on the main thread, then all of them spread over six threads, and compares
// the digests. The context is not touched inside the threads, because Problem has no lock; results
// wait in vectors until the threads have ended.
void CheckThreads(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    constexpr int kThreads = 6;
    const int per_thread = 2 + c.iterations();
    Rng rng(c.seed());
    const float rate = SampleRates()[rng.Below(static_cast<uint32_t>(SampleRates().size()))];
    std::vector<SessionPlan> plans;
    for (int i = 0; i < kThreads * per_thread; ++i) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(i));
        plan.sample_rate = rate;
        plan.length = 5000 + rng.Below(5000);
        plans.push_back(plan);
    }
    std::vector<uint64_t> solo;
    for (const SessionPlan& plan : plans) {
        solo.push_back(c.RunSession(plugin, plan));
        RemoveTreeContents(plan.dir);
    }
    // One slot per plan, sized before the threads start. Each thread writes only its own slots, so
    // no lock is needed as long as the vectors do not grow meanwhile.
    std::vector<uint64_t> digests(plans.size(), 0);
    std::vector<std::string> errors(plans.size());
    std::vector<std::vector<Finding>> found(plans.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; everything
        // else is shared by reference and outlives the join.
        threads.emplace_back([&, t] {
            // Each thread drives its own instances, one call each in turn.
            std::vector<std::unique_ptr<Session>> mine;
            for (int k = 0; k < per_thread; ++k) {
                // With 3 sessions per thread, thread 2 owns slots 6, 7 and 8.
                const size_t i = static_cast<size_t>(t * per_thread + k);
                mine.push_back(std::make_unique<Session>(plugin, plans[i]));
                // The prefix also makes the text non-empty when Start gives no reason, and a
                // non-empty text is how the failure is recognised after the join.
                if (!mine.back()->Start(&errors[i])) errors[i] = "cannot create an instance: " + errors[i];
            }
            for (bool any = true; any;) {
                any = false;
                for (auto& s : mine) any = s->Step() || any;
            }
            for (int k = 0; k < per_thread; ++k) {
                const size_t i = static_cast<size_t>(t * per_thread + k);
                mine[k]->Finish();
                digests[i] = mine[k]->Digest();
                // Copied because the sessions are destroyed when this thread function returns.
                found[i] = mine[k]->findings();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (size_t i = 0; i < plans.size(); ++i) {
        for (const Finding& f : found[i]) c.Problem(f.text);
        // A session that could not start is reported once, without a second problem about its
        // digest. Dividing by the sessions per thread recovers the thread: slot 7 with 3 each is
        // thread 2.
        if (!errors[i].empty()) c.Problem(errors[i]);
        else if (digests[i] != solo[i])
            c.Problem("instance " + std::to_string(i) + " on thread " + std::to_string(i / per_thread) +
                      " gives other results than alone");
    }
}

void CheckReload(CheckContext& c) {
    SessionPlan plan = c.Plan(0);
    uint64_t first = 0;
    {
        std::shared_ptr<qvhost::Plugin> plugin = c.Load();
        if (!plugin) return;
        first = c.RunSession(plugin, plan);
    }
    RemoveTreeContents(plan.dir);
    for (int round = 0; round < 2; ++round) {
        std::shared_ptr<qvhost::Plugin> plugin = c.Load();
        if (!plugin) return;
        // The same plan with the same directory, emptied after each run, so the only thing that
        // differs is the load.
        if (c.RunSession(plugin, plan) != first)
            c.Problem("after unloading and loading the library again, one seed gives other results");
        RemoveTreeContents(plan.dir);
    }
    // Two loads at once: one library, two handles on it.
    std::shared_ptr<qvhost::Plugin> a = c.Load();
    std::shared_ptr<qvhost::Plugin> b = c.Load();
    if (!a || !b) return;
    SessionPlan other = plan;
    // Two live sessions must not write to the same files. Everything else in the plan stays equal,
    // so both digests have to match the first one.
    other.dir = c.Dir("s");
    Session sa(a, plan);
    Session sb(b, other);
    std::string error;
    if (!sa.Start(&error) || !sb.Start(&error)) {
        c.Problem("cannot create instances from two loads: " + error);
        return;
    }
    for (bool any = true; any;) {
        // Two statements, so that both sessions advance in each turn even when the first still has
        // work.
        any = sa.Step();
        any = sb.Step() || any;
    }
    a.reset();  // the instances keep their library alive
    sa.Finish();
    sb.Finish();
    c.Report(sa, "first load");
    c.Report(sb, "second load");
    if (sa.Digest() != first || sb.Digest() != first)
        c.Problem("with the library loaded twice, an instance gives other results than alone");
}

}  // namespace qvvalidate
