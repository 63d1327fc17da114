// Hostile call sequences: survival is all that is asked.
#include <cmath>
#include <limits>

#include "checks.h"
#include "rng.h"

namespace qvvalidate {

namespace {

// Makes 40 random calls, each of one of nine kinds, and looks at none of the answers. The draws
// come from the caller's generator, so one seed repeats the same sequence.
void Abuse(qvhost::Instance& instance, Rng& rng) {
    const bool gen2 = instance.generation() == qvhost::Generation::kSecond;
    const int32_t pins = static_cast<int32_t>(instance.pins().size());
    // Read once on entry; all events below are stamped relative to this value.
    const uint32_t clock = instance.clock();
    for (int i = 0; i < 40; ++i) {
        switch (rng.Below(9)) {
        case 0: {
            const int32_t opcodes[] = {14, 15, 20, 99, 1000, -1, OP_QUERY_A, OP_QUERY_B, OP_HOST_REQUEST,
                                       OP_PROCESS_FUNCTION_INFO, OP_FRAME_VERSION, OP_EVENTS_EMPTY};
            // Sends a null record with each opcode, including those that may expect one. The 12
            // has to match the length of the list.
            instance.Dispatch(opcodes[rng.Below(12)], rng.Range(-5, 5), rng.Range(-5, 5), nullptr, 0.0f);
            break;
        }
        case 1:
            instance.Dispatch(OP_GET_PIN_PROPERTIES, rng.Range(-2, pins + 2), 0, nullptr, 0.0f);
            // Only the first generation is asked for its identity through the module object.
            if (!gen2) instance.Dispatch(OP_GET_MODULE_INFO, 0, 0, nullptr, 0.0f);
            break;
        case 2:
            instance.Dispatch(OP_RESUME, rng.Range(0, 3), 0, nullptr, 0.0f);
            break;
        case 3:
            // A legal offset within the block, but a length of zero or below.
            instance.CallProcess(rng.Range(0, instance.block_size() - 1), rng.Chance(0.5) ? 0 : -rng.Range(1, 100));
            break;
        case 4: {
            QvEvent e{};
            e.event_type = EV_PIN_STATUS;
            // Four indices outside the table and one that is usually real, so that odd status
            // values and time stamps also reach an existing pin.
            const int32_t odd_pins[] = {-1, pins, pins + 100, 1 << 20, rng.Range(0, pins - 1)};
            // The pin index travels in the pointer field; widening it through intptr_t first keeps
            // -1 negative.
            e.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(odd_pins[rng.Below(5)]));
            e.int_value = rng.Range(-1, 7);
            // Unsigned arithmetic wraps: at clock 1000 an offset of -100 gives 900, at clock 0 it
            // gives 4294967196.
            e.time_stamp = clock + static_cast<uint32_t>(rng.Range(-100, 100));
            instance.DeliverEvent(e);
            break;
        }
        case 5: {
            QvEvent e{};
            e.event_type = rng.Chance(0.5) ? EV_DATA : rng.Range(-3, 40);
            e.int_value = static_cast<int32_t>(rng.Next());
            e.int_value2 = static_cast<int32_t>(rng.Next());
            e.time_stamp = clock;
            instance.DeliverEvent(e);
            break;
        }
        case 6: {
            // Member calls and callbacks the module never queued.
            static int bogus = 0;
            QvEvent e{};
            e.event_type = gen2 ? EV_MEMBER_CALL : EV_CALLBACK;
            e.ptr = rng.Chance(0.5) ? nullptr : &bogus;
            e.time_stamp = clock;
            instance.DeliverEvent(e);
            break;
        }
        case 7:
            // In the first generation this draw counts as one of the 40 but makes no call.
            if (gen2) {
                QvEvent e{};
                e.time_stamp = clock;
                instance.Dispatch(OP_ADD_EVENT, 0, 0, rng.Chance(0.5) ? &e : nullptr, 0.0f);
            }
            break;
        default: {
            const float rates[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e30f, 1.0f};
            // Neither value is set back here, so the calls that follow reach a module that was
            // last told an impossible rate and block size.
            instance.Dispatch(OP_SAMPLE_RATE, 0, 0, nullptr, rates[rng.Below(5)]);
            instance.Dispatch(OP_BLOCK_SIZE, 0, rng.Chance(0.5) ? 0 : -7, nullptr, 0.0f);
            break;
        }
        }
    }
}

}  // namespace

// Each round creates one instance, mixes abuse with ordinary blocks and closes it. Problems are
// recorded only when loading or creating fails; a crash or hang shows in the child process that
// runs the check.
void CheckProtocolAbuse(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    Rng rng(c.seed());
    for (int round = 0; round < 6 * c.iterations(); ++round) {
        SessionPlan plan = c.Plan(static_cast<uint64_t>(round));
        qvhost::InstanceOptions options;
        options.sample_rate = plan.sample_rate;
        options.block_size = plan.block_size;
        // Processing before OP_OPEN in every other round.
        options.open = round % 2 == 0;
        std::string error;
        auto instance = qvhost::Instance::Create(plugin, options, &error);
        if (!instance) {
            c.Problem("cannot create an instance: " + error);
            return;
        }
        if (!options.open) {
            // The instance exists but is not open yet: it gets one sample, then a full block, and
            // is opened only afterwards.
            instance->CallProcess(0, 1);
            instance->CallProcess(0, plan.block_size);
            instance->Open();
        }
        for (int k = 0; k < 20; ++k) {
            if (rng.Chance(0.5)) Abuse(*instance, rng);
            // Ordinary processing after each chance of abuse, so that state damaged by the calls
            // gets used while the instance is still alive.
            instance->RunBlock(rng.Range(1, plan.block_size));
            // The log is dropped unread, since failed-check reports are expected here and are not
            // problems.
            instance->ClearLog();
        }
        instance->Close();
    }
    // Reaching this line is the check.
}

}  // namespace qvvalidate
