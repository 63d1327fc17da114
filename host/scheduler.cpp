// Block processing: filling inputs, delivering events at their stamps,
// sleeping and resuming, recording outputs.
#include <algorithm>

#include "instance_impl.h"

namespace qvhost {

namespace {

// Recording never pads a gap larger than this (a raw SetClock far ahead).
constexpr size_t kMaxOutputGap = 1u << 20;

int32_t ResolvedStatus(const PinChange& c) {
    if (c.status != kAutoStatus) return c.status;
    if (c.value.kind == PinValue::Kind::kSource) return c.value.source.status;
    return PS_ONE_CHANGE;
}

}  // namespace

void Instance::Impl::Schedule(const PinChange& change) {
    Pending p;
    p.change = change;
    p.stamp = static_cast<int32_t>(change.clock - clock) < 0 ? clock : change.clock;
    p.sequence = sequence++;
    const bool sample_input = change.pin >= 0 && static_cast<size_t>(change.pin) < pins.size() &&
                              pins[change.pin].IsSamples() && !pins[change.pin].IsOutput();
    // The buffers of a block are filled before its events, so a new source
    // enters the timeline now.
    if (!change.status_only && sample_input) Assign(change.pin, change.value, ResolvedStatus(change), p.stamp);
    pending.push_back(std::move(p));
}

// Removes and returns the earliest pending event (stamp, then arrival) that
// lies less than `horizon` samples after the clock; past stamps count as now.
bool Instance::Impl::TakeDue(int64_t horizon, Pending* out) {
    auto best = pending.end();
    int64_t best_distance = 0;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        const int64_t d = std::max<int64_t>(0, static_cast<int32_t>(it->stamp - clock));
        if (d >= horizon) continue;
        if (best == pending.end() || d < best_distance || (d == best_distance && it->sequence < best->sequence)) {
            best = it;
            best_distance = d;
        }
    }
    if (best == pending.end()) return false;
    *out = std::move(*best);
    pending.erase(best);
    return true;
}

QvEvent Instance::Impl::EventFor(const Pending& p) {
    const bool past = static_cast<int32_t>(p.stamp - clock) < 0;
    const uint32_t stamp = past ? clock : p.stamp;
    if (p.from_module) {
        QvEvent e = p.event;
        if (past) Note(Note::kEventRestamped, &p.event, true);
        e.time_stamp = stamp;
        e.next = nullptr;
        return e;
    }
    const PinChange& c = p.change;
    const bool sample_input = c.pin >= 0 && static_cast<size_t>(c.pin) < pins.size() && pins[c.pin].IsSamples();
    if (!c.status_only && !sample_input) {
        Assign(c.pin, c.value, ResolvedStatus(c), stamp);
        if (plugin->generation() == Generation::kSecond) WriteMember(c.pin);
    }
    QvEvent e{};
    e.time_stamp = stamp;
    e.event_type = EV_PIN_STATUS;
    e.int_value = ResolvedStatus(c);
    e.int_value2 = plugin->generation() == Generation::kFirst ? EncodedValue(c.pin) : 0;
    e.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(c.pin));
    return e;
}

void Instance::Impl::WakeIfAsleep() {
    if (!asleep) return;
    asleep = false;
    Note(Note::kResumed);
    CallDispatcher(Phase::kResume, OP_RESUME, 0, 0, nullptr, 0.0f);
}

void Instance::Impl::DeliverDue() {
    Pending p;
    for (int delivered = 0; live() && TakeDue(1, &p); ++delivered) {
        if (delivered == kMaxEventsPerClock) {
            pending.push_back(std::move(p));
            Note(Note::kEventsDeferred);
            return;
        }
        WakeIfAsleep();
        DeliverEvent(EventFor(p), p.from_module);
    }
}

void Instance::Impl::DeliverEvent(const QvEvent& event, bool from_module) {
    if (!live()) return;
    QvEvent copy = event;
    copy.next = nullptr;
    if (record1 != nullptr) {
        const Phase saved = phase;
        phase = Phase::kEvent;
        Note(Note::kEventDelivered, &copy, from_module);
        phase = saved;
        CallDispatcher(Phase::kEvent, OP_ADD_EVENT, 0, 0, &copy, 0.0f);
        return;
    }
    if (record2->event_function == nullptr) return;
    CurrentScope scope(this);
    const Phase saved = phase;
    phase = Phase::kEvent;
    Note(Note::kEventDelivered, &copy, from_module);
    {
        RealtimeScope realtime;
        record2->event_function(record2->object, &copy);
    }
    phase = saved;
}

void Instance::Impl::CallProcess(int32_t offset, int32_t frames) {
    if (!live()) return;
    CurrentScope scope(this);
    const Phase saved = phase;
    phase = Phase::kProcess;
    if (record1 != nullptr) {
        if (record1->process != nullptr) {
            calls.push_back({clock, offset, frames});
            RealtimeScope realtime;
            record1->process(record1, offset, frames);
        }
    } else {
        // Re-read before every call: the module may have switched functions.
        QVProcessFunction f = record2->process_function;
        if (f != last_process) {
            last_process = f;
            Note(Note::kProcessChanged);
            log.back().ptr = reinterpret_cast<intptr_t>(f);
        }
        if (f != nullptr) {
            calls.push_back({clock, offset, frames});
            RealtimeScope realtime;
            f(record2->object, offset, frames);
        }
    }
    phase = saved;
}

void Instance::Impl::FillInputs(uint32_t frames) {
    const uint32_t start = options.start_clock;
    for (HostPin& pin : pins) {
        if (!pin.IsSamples() || pin.IsOutput() || pin.segments.empty()) continue;
        const auto& segs = pin.segments;
        size_t s = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            const uint32_t c = block_start + i;
            while (s + 1 < segs.size() && segs[s + 1].from - start <= c - start) ++s;
            pin.buffer[i] = segs[s].from - start <= c - start ? segs[s].source.At(c, segs[s].from) : 0.0f;
        }
    }
}

void Instance::Impl::RecordOutputs(uint32_t from, uint32_t to, bool processed) {
    const size_t base = block_start - options.start_clock;
    for (size_t p = 0; p < pins.size(); ++p) {
        HostPin& pin = pins[p];
        if (!pin.IsOutput()) continue;
        std::vector<float>& out = pin.output;
        if (base > out.size()) {
            if (base - out.size() > kMaxOutputGap) continue;
            out.resize(base, out.empty() ? 0.0f : out.back());
        }
        const float member = pin.IsSamples() ? 0.0f : MemberAsFloat(static_cast<int32_t>(p));
        for (uint32_t i = from; i < to; ++i) {
            const size_t at = base + i;
            float v;
            if (!pin.IsSamples()) {
                v = member;  // a value output holds whatever the module last set, asleep or not
            } else if (processed) {
                v = pin.buffer[i];
            } else {
                v = at > 0 && at - 1 < out.size() ? out[at - 1] : 0.0f;  // asleep: last value holds
            }
            if (at < out.size()) {
                out[at] = v;
            } else {
                out.push_back(v);
            }
        }
    }
}

void Instance::Impl::RunBlock(uint32_t frames) {
    if (!live() || !opened || frames == 0) return;
    block_start = clock;
    FillInputs(frames);
    if (record1 != nullptr) {
        RunBlock1(frames);
    } else {
        RunBlock2(frames);
    }
    clock = block_start + frames;
}

// Second generation: the host cuts the block at event stamps and delivers
// each event when its clock is reached.
void Instance::Impl::RunBlock2(uint32_t frames) {
    const uint32_t start = block_start;
    uint32_t pos = 0;
    while (pos < frames && live()) {
        clock = start + pos;
        DeliverDue();
        uint32_t next = frames;
        for (const Pending& p : pending) {
            const int32_t d = static_cast<int32_t>(p.stamp - clock);
            if (d > 0 && static_cast<uint32_t>(d) < next - pos) next = pos + static_cast<uint32_t>(d);
        }
        if (asleep) {
            for (uint32_t i = pos; i < next; ++i) slept.push_back(start + i);
            RecordOutputs(pos, next, false);
        } else {
            CallProcess(static_cast<int32_t>(pos), static_cast<int32_t>(next - pos));
            RecordOutputs(pos, next, true);
        }
        pos = next;
    }
}

// First generation: due events go into the module's queue, then one
// process call covers the block (the frame cuts it).
void Instance::Impl::RunBlock1(uint32_t frames) {
    const uint32_t start = block_start;
    uint32_t first = 0;
    if (asleep) {
        int64_t wake = frames;
        for (const Pending& p : pending) {
            wake = std::min<int64_t>(wake, std::max<int64_t>(0, static_cast<int32_t>(p.stamp - start)));
        }
        first = static_cast<uint32_t>(wake);
        for (uint32_t i = 0; i < first; ++i) slept.push_back(start + i);
        RecordOutputs(0, first, false);
        if (first == frames) return;
        clock = start + first;
        WakeIfAsleep();
    }
    clock = start + first;
    Pending p;
    for (int sent = 0; live() && TakeDue(frames - first, &p); ++sent) {
        if (sent == kMaxEventsPerClock) {
            pending.push_back(std::move(p));
            Note(Note::kEventsDeferred);
            break;
        }
        DeliverEvent(EventFor(p), p.from_module);
    }
    CallProcess(static_cast<int32_t>(first), static_cast<int32_t>(frames - first));
    RecordOutputs(first, frames, true);
}

}  // namespace qvhost
