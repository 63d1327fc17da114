// Block processing: filling inputs, delivering events at their stamps,
// sleeping and resuming, recording outputs.
#include <algorithm>
#include <cstddef>
#include <cstring>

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

// Fills `count` samples of `out` from the segment's source, clocks `first` on.
void FillStretch(const Segment& segment, uint32_t first, uint32_t count, float* out) {
    const Source& source = segment.source;
    switch (source.kind) {
    case Source::Kind::kConstant:
        std::fill(out, out + count, source.constant);
        return;
    case Source::Kind::kBlocks:
        if (source.blocks) {
            source.blocks(first, count, out);
        } else {
            std::fill(out, out + count, 0.0f);
        }
        return;
    case Source::Kind::kBuffer: {
        const std::vector<float>& s = source.samples;
        if (s.empty()) {
            std::fill(out, out + count, 0.0f);
            return;
        }
        const size_t at = first - segment.from;
        const size_t present = at < s.size() ? std::min<size_t>(count, s.size() - at) : 0;
        if (present > 0) std::copy(s.data() + at, s.data() + at + present, out);
        std::fill(out + present, out + count, s.back());  // past the end the last sample holds
        return;
    }
    case Source::Kind::kGenerator:
        if (!source.generator) {
            std::fill(out, out + count, 0.0f);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) out[i] = source.generator(first + i);
        return;
    }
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
    if (pending.empty()) return;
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
            CountCall(offset, frames);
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
            CountCall(offset, frames);
            RealtimeScope realtime;
            f(record2->object, offset, frames);
        }
    }
    phase = saved;
}

void Instance::Impl::CountCall(int32_t offset, int32_t frames) {
    ++call_count;
    if (options.record_calls_and_sleeps) calls.push_back({clock, offset, frames});
}

void Instance::Impl::Slept(uint32_t from, uint32_t count) {
    slept_count += count;
    if (!options.record_calls_and_sleeps) return;
    for (uint32_t i = 0; i < count; ++i) slept.push_back(from + i);
}

// The last segment that starts at or before `at`, or the first one when
// none has started yet (then `from` lies after `at`).
void Instance::Impl::LocateSegment(InputFill& fill, uint32_t at) const {
    const uint32_t start = options.start_clock;
    const std::vector<Segment>& segs = pins[fill.pin].segments;
    size_t s = 0;
    while (s + 1 < segs.size() && segs[s + 1].from - start <= at) ++s;
    fill.segment = s;
    fill.from = segs[s].from - start;
    fill.until = s + 1 < segs.size() ? uint64_t{segs[s + 1].from - start} : uint64_t{1} << 32;
}

void Instance::Impl::FillInputs(uint32_t frames) {
    const uint32_t start = options.start_clock;
    const uint32_t base = block_start - start;
    for (InputFill& fill : fills) {
        const bool inside = fill.from <= base && uint64_t{base} + frames <= fill.until;
        // A still input whose buffer holds its value already is left alone.
        if (inside && fill.constant_held) continue;
        HostPin& pin = pins[fill.pin];
        const std::vector<Segment>& segs = pin.segments;
        if (segs.empty()) continue;
        if (!inside) LocateSegment(fill, base);
        float* out = pin.buffer;
        if (fill.from <= base && uint64_t{base} + frames <= fill.until) {
            const Segment& segment = segs[fill.segment];
            if (segment.source.kind == Source::Kind::kConstant) {
                const float value = segment.source.constant;
                if (!fill.constant_held || std::memcmp(&fill.held, &value, sizeof value) != 0) {
                    std::fill(out, out + options.block_size, value);
                    fill.held = value;
                }
                // Others may write a buffer the caller provides.
                fill.constant_held = !pin.provided;
                continue;
            }
            fill.constant_held = false;
            FillStretch(segment, block_start, frames, out);
            continue;
        }
        fill.constant_held = false;
        // One stretch per segment in force; later segments for the same
        // clock win.
        size_t s = fill.segment;
        for (uint32_t i = 0; i < frames;) {
            const uint32_t at = base + i;
            while (s + 1 < segs.size() && segs[s + 1].from - start <= at) ++s;
            const uint32_t from = segs[s].from - start;
            uint32_t end = frames;
            if (from > at) {  // before the first segment: silence
                end = static_cast<uint32_t>(std::min<uint64_t>(frames, uint64_t{i} + (from - at)));
                std::fill(out + i, out + end, 0.0f);
            } else {
                if (s + 1 < segs.size()) {
                    end = static_cast<uint32_t>(std::min<uint64_t>(frames, uint64_t{i} + (segs[s + 1].from - start - at)));
                }
                FillStretch(segs[s], block_start + i, end - i, out + i);
            }
            i = end;
        }
    }
}

void Instance::Impl::RecordOutputs(uint32_t from, uint32_t to, bool processed) {
    const bool record_samples = options.record_sample_outputs;
    if (!record_samples) {
        if (!processed) held_stretches.push_back({from, to});
        run_to = to;
    }
    const size_t base = block_start - options.start_clock;
    for (size_t p : record_samples ? outputs : value_outputs) {
        HostPin& pin = pins[p];
        std::vector<float>& out = pin.output;
        // `out` starts at the first clock not handed over yet; clocks already
        // handed over (a raw clock moved back) are not recorded again.
        const size_t end = base + to;
        if (end <= pin.taken) continue;
        const size_t first = std::max(base + from, pin.taken) - pin.taken;
        const size_t last = end - pin.taken;
        const float handed = pin.taken > 0 ? pin.handed_last : 0.0f;
        if (first > out.size()) {
            if (first - out.size() > kMaxOutputGap) continue;
            out.resize(first, out.empty() ? handed : out.back());
        }
        const size_t kept = std::min(last, out.size());  // clocks recorded before, now rewritten
        if (processed && pin.IsSamples()) {
            const float* samples = pin.buffer + (first + pin.taken - base);
            std::copy(samples, samples + (kept - first), out.begin() + static_cast<std::ptrdiff_t>(first));
            out.insert(out.end(), samples + (kept - first), samples + (last - first));
            continue;
        }
        // A value member after the run, or (asleep) the last value held.
        const float v = processed ? MemberAsFloat(static_cast<int32_t>(p)) : first > 0 ? out[first - 1] : handed;
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(first), out.begin() + static_cast<std::ptrdiff_t>(kept), v);
        out.insert(out.end(), last - kept, v);
    }
}

// The block's samples of every unrecorded sample output: the pin buffer as
// the module left it, unless it slept in the block (or closed before its
// end); then a copy in which those stretches hold the last value.
void Instance::Impl::ViewSampleOutputs(uint32_t frames) {
    if (run_to < frames) held_stretches.push_back({run_to, frames});
    for (size_t p : sample_outputs) {
        HostPin& pin = pins[p];
        const float* samples = pin.buffer;
        if (!held_stretches.empty()) {
            pin.held.assign(samples, samples + frames);
            for (const auto& [from, to] : held_stretches) {
                const float hold = from > 0 ? pin.held[from - 1] : pin.view_last;
                std::fill(pin.held.begin() + from, pin.held.begin() + to, hold);
            }
            samples = pin.held.data();
        }
        pin.block_view = samples;
        pin.view_last = samples[frames - 1];
    }
    held_stretches.clear();
    run_to = 0;
}

void Instance::Impl::RunBlock(uint32_t frames) {
    const bool view = !options.record_sample_outputs;
    if (!live() || !opened || frames == 0) {
        if (view) {
            for (size_t p : sample_outputs) pins[p].block_view = nullptr;
        }
        return;
    }
    block_start = clock;
    FillInputs(frames);
    if (record1 != nullptr) {
        RunBlock1(frames);
    } else {
        RunBlock2(frames);
    }
    if (view) ViewSampleOutputs(frames);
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
            Slept(start + pos, next - pos);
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
        Slept(start, first);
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
