/*
 * Opens levelgrab instances for the tests and turns their logs into plain lists of clocks and
 * delays. The plug-in is loaded once and shared by every instance made here, and the log readers
 * can be used on an instance at any point after it has run.
 */
#include "levelgrab_support.h"

#include "qvtest.h"

namespace lgtest {

std::shared_ptr<qvhost::Plugin> LevelGrab() {
    static std::shared_ptr<qvhost::Plugin> plugin = qvtest::LoadPlugin("levelgrab");
    return plugin;
}

std::unique_ptr<qvhost::Instance> Make(const std::map<int32_t, qvhost::PinValue>& initial, float sample_rate,
                                       int32_t block_size) {
    qvhost::InstanceOptions options;
    options.sample_rate = sample_rate;
    options.block_size = block_size;
    options.initial = initial;
    return qvtest::CreateInstance(LevelGrab(), options);
}

float RampAt(uint32_t clock) { return static_cast<float>(clock) / 65536.0f; }

qvhost::PinValue Ramp() { return qvhost::PinValue::Samples(qvhost::Source::Generator(RampAt)); }

std::vector<uint32_t> PeriodEnds(const qvhost::Instance& instance) {
    std::vector<uint32_t> clocks;
    for (const qvhost::LogEntry& e : qvhost::Notes(instance.log(), qvhost::Note::kEventDelivered)) {
        // Member-call events sent by anyone but the module are left out.
        if (e.from_module_queue && e.event.event_type == EV_MEMBER_CALL) clocks.push_back(e.clock);
    }
    return clocks;
}

std::vector<int64_t> ScheduledDelays(const qvhost::Instance& instance) {
    std::vector<int64_t> delays;
    for (const qvhost::LogEntry& e : qvhost::Callbacks(instance.log(), HC_ADD_EVENT)) {
        if (e.event.event_type == EV_MEMBER_CALL) {
            // Widened before subtracting, so that a stamp behind the clock gives a negative delay
            // instead of wrapping round.
            delays.push_back(static_cast<int64_t>(e.event.time_stamp) - static_cast<int64_t>(e.clock));
        }
    }
    return delays;
}

}  // namespace lgtest
