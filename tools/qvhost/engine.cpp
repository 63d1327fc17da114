#include "engine.h"

#include <algorithm>
#include <set>

#include "errors.h"
#include "text_util.h"
#include "ticks.h"

namespace qvcli {

namespace {

// Module time: the host marks every process call and event delivery as a
// real-time region (without its own answers to callbacks inside them).
thread_local uint64_t* t_module_ticks = nullptr;
thread_local int t_depth = 0;
thread_local uint64_t t_entered = 0;

void TimeModules(bool entering) {
    if (t_module_ticks == nullptr) return;
    if (entering) {
        if (t_depth++ == 0) t_entered = Ticks();
    } else if (t_depth > 0 && --t_depth == 0) {
        *t_module_ticks += Ticks() - t_entered;
    }
}

class TimingScope {
public:
    explicit TimingScope(uint64_t* ticks) {
        t_module_ticks = ticks;
        t_depth = 0;
    }
    ~TimingScope() { t_module_ticks = nullptr; }
    TimingScope(const TimingScope&) = delete;
    TimingScope& operator=(const TimingScope&) = delete;
};

// The last status a module reported for `pin` (PS_STATIC if none).
int32_t ReportedStatus(const qvhost::Instance& instance, int32_t pin) {
    int32_t status = PS_STATIC;
    for (const qvhost::LogEntry& e : instance.OutputStatuses(pin)) status = e.value;
    return status;
}

}  // namespace

// One output's samples of the current block, shared by the wires from it:
// where the upstream node hands them over, valid until its next block.
// Sample inputs wired to a sample output read it in place, in the output's
// own buffer, which its module filled earlier in the same block.
struct WireTap {
    uint32_t start = 0;
    const float* samples = nullptr;
    size_t size = 0;
    float last = 0.0f;  // held past the end (a block recorded short)
    float* in_place = nullptr;  // the output's buffer, when inputs read it there
    std::vector<float> kept;    // what the module left there, while lent
    bool lent = false;

    // The module slept in part of this block, so its buffer does not hold
    // what the host shows for it: for the wired inputs it does until the
    // block is done, and then the module gets back what it left there.
    void Lend() {
        kept.assign(in_place, in_place + size);
        std::copy(samples, samples + size, in_place);
        samples = in_place;
        lent = true;
    }
    void GiveBack() {
        if (!lent) return;
        std::copy(kept.begin(), kept.end(), in_place);
        lent = false;
    }
    float At(uint32_t clock) const {
        const uint32_t i = clock - start;
        return i < size ? samples[i] : last;
    }
    // real-time path of every wired input: a copy, unless the input's
    // buffer is the output's own and holds the samples already; a float
    // output's volts become sample units
    void Fill(uint32_t first, uint32_t count, bool volts, float* out) const {
        const uint32_t at = first - start;
        const size_t present = at < size ? std::min<size_t>(count, size - at) : 0;
        const float* from = present > 0 ? samples + at : nullptr;
        if (volts) {
            for (size_t i = 0; i < present; ++i) out[i] = from[i] / 10.0f;
            std::fill(out + present, out + count, last / 10.0f);
        } else {
            if (from != out) std::copy(from, from + present, out);
            std::fill(out + present, out + count, last);
        }
    }
};

struct Engine::Feed {
    WireSetup wire;
    std::shared_ptr<WireTap> tap;
    bool into_float = false;  // a DT_FLOAT32 input
};

struct Engine::Node {
    std::string name;
    std::unique_ptr<qvhost::Instance> instance;
    NodeStats stats;
    uint64_t module_ticks = 0;
    struct Output {
        int32_t pin = 0;
        bool samples = false;           // DT_FSAMPLE: shown where the host holds them
        std::vector<float> taken;       // other outputs: this block's values (storage reused)
        std::shared_ptr<WireTap> tap;   // when wired
    };
    std::vector<Output> outputs;
    std::map<int32_t, std::shared_ptr<WireTap>> taps;  // wired outputs, by pin
    std::vector<Feed*> feeds_out;
};

namespace {

// Kahn's order, earliest declared first among the ready ones.
std::vector<size_t> RunOrder(const std::vector<NodeSetup>& nodes, const std::vector<WireSetup>& wires) {
    const size_t n = nodes.size();
    std::vector<std::set<size_t>> next(n);
    std::vector<size_t> incoming(n, 0);
    for (const WireSetup& w : wires) {
        if (next[w.from_node].insert(w.to_node).second) ++incoming[w.to_node];
    }
    std::vector<size_t> order;
    std::vector<bool> placed(n, false);
    while (order.size() < n) {
        size_t ready = n;
        for (size_t i = 0; i < n; ++i) {
            if (!placed[i] && incoming[i] == 0) {
                ready = i;
                break;
            }
        }
        if (ready == n) break;
        placed[ready] = true;
        order.push_back(ready);
        for (size_t to : next[ready]) --incoming[to];
    }
    if (order.size() == n) return order;
    // Walk unplaced nodes along their wires until one repeats: that is a cycle.
    size_t at = 0;
    while (placed[at]) ++at;
    std::vector<size_t> path;
    std::vector<int> seen(n, -1);
    while (seen[at] < 0) {
        seen[at] = static_cast<int>(path.size());
        path.push_back(at);
        for (size_t to : next[at]) {
            if (!placed[to]) {
                at = to;
                break;
            }
        }
    }
    std::vector<std::string> names;
    for (size_t i = static_cast<size_t>(seen[at]); i < path.size(); ++i) names.push_back(nodes[path[i]].name);
    names.push_back(nodes[at].name);
    throw UsageError("the patch has a cycle: " + Join(names, " -> ") +
                     "; an output cannot feed back into the modules before it");
}

}  // namespace

Engine::Engine(std::vector<NodeSetup> setups, const std::vector<WireSetup>& wires, float sample_rate,
               int32_t block_size) {
    order_ = RunOrder(setups, wires);
    nodes_.resize(setups.size());
    for (size_t i = 0; i < setups.size(); ++i) {
        nodes_[i] = std::make_unique<Node>();
        nodes_[i]->name = setups[i].name;
    }
    for (const WireSetup& w : wires) {
        auto feed = std::make_unique<Feed>();
        feed->wire = w;
        std::shared_ptr<WireTap>& tap = nodes_[w.from_node]->taps[w.from_pin];
        if (!tap) tap = std::make_shared<WireTap>();
        feed->tap = tap;
        nodes_[w.from_node]->feeds_out.push_back(feed.get());
        feeds_.push_back(std::move(feed));
    }
    for (size_t k : order_) {
        NodeSetup& setup = setups[k];
        Node& node = *nodes_[k];
        qvhost::InstanceOptions options;
        options.sample_rate = sample_rate;
        options.block_size = block_size;
        options.initial = setup.initial;
        // Every block is handed on as it is made; nothing accumulates.
        options.record_sample_outputs = false;
        options.record_calls_and_sleeps = false;
        // Upstream nodes exist already: a wire starts with what its output
        // reported while opening.
        for (const auto& feed : feeds_) {
            const WireSetup& w = feed->wire;
            if (w.to_node != k) continue;
            qvhost::Instance& from = *nodes_[w.from_node]->instance;
            const bool from_float = from.pins()[w.from_pin].datatype == DT_FLOAT32;
            feed->into_float = setup.plugin->description().pins[w.to_pin].datatype == DT_FLOAT32;
            if (feed->into_float) {
                options.initial[w.to_pin] = qvhost::PinValue::Float(from.ReadMember<float>(w.from_pin));
                continue;
            }
            // Samples into samples: the input reads the output where the
            // upstream module wrote it, which runs first in every block.
            if (!from_float) {
                feed->tap->in_place = from.Buffer(w.from_pin);
                options.buffers[w.to_pin] = feed->tap->in_place;
            }
            std::shared_ptr<WireTap> tap = feed->tap;
            options.initial[w.to_pin] = qvhost::PinValue::Samples(qvhost::Source::Blocks(
                [tap, from_float](uint32_t first, uint32_t count, float* out) { tap->Fill(first, count, from_float, out); },
                ReportedStatus(from, w.from_pin)));
        }
        std::string why;
        node.instance = qvhost::Instance::Create(setup.plugin, options, &why);
        if (node.instance == nullptr) {
            throw RunFailure("instance " + Quoted(node.name) + " was not created: " + why);
        }
        for (const qvhost::PinInfo& pin : node.instance->pins()) {
            if (pin.direction != DR_OUT) continue;
            Node::Output out;
            out.pin = pin.index;
            out.samples = pin.datatype == DT_FSAMPLE;
            auto tap = node.taps.find(pin.index);
            if (tap != node.taps.end()) out.tap = tap->second;
            node.outputs.push_back(std::move(out));
        }
        for (const qvhost::PinChange& change : setup.changes) node.instance->Schedule(change);
    }
}

Engine::~Engine() { Close(); }

void Engine::Close() {
    for (size_t k : order_) {
        if (nodes_[k]->instance) nodes_[k]->instance->Close();
    }
}

void Engine::Propagate(size_t k, const qvhost::LogEntry& status) {
    const uint32_t clock = static_cast<uint32_t>(status.ptr);
    for (Feed* feed : nodes_[k]->feeds_out) {
        if (feed->wire.from_pin != status.index) continue;
        qvhost::Instance& to = *nodes_[feed->wire.to_node]->instance;
        if (feed->into_float) {
            const float value = feed->tap->At(clock);
            to.Schedule(qvhost::PinChange::Value(clock, feed->wire.to_pin, qvhost::PinValue::Float(value), status.value));
        } else {
            to.Schedule(qvhost::PinChange::Status(clock, feed->wire.to_pin, status.value));
        }
    }
}

void Engine::Run(uint32_t length, EngineListener& listener, const std::function<void(uint32_t)>& progress) {
    // What the modules said while being created and opened.
    for (size_t k : order_) {
        qvhost::Instance& instance = *nodes_[k]->instance;
        for (const qvhost::LogEntry& e : instance.log()) listener.Logged(k, e);
        instance.ClearLog();
    }
    qvhost::SetRealtimeHook(TimeModules);
    const TickSpan span;
    const uint32_t block = static_cast<uint32_t>(nodes_.empty() ? 1 : nodes_.front()->instance->block_size());
    for (uint32_t done = 0; done < length;) {
        const uint32_t frames = std::min(block, length - done);
        for (size_t k : order_) {
            Node& node = *nodes_[k];
            qvhost::Instance& instance = *node.instance;
            {
                TimingScope timing(&node.module_ticks);
                instance.RunBlock(static_cast<int32_t>(frames));
            }
            for (Node::Output& out : node.outputs) {
                const float* samples = nullptr;
                size_t count = 0;
                if (out.samples) {
                    samples = instance.BlockSamples(out.pin);
                    count = samples != nullptr ? frames : 0;
                } else {
                    instance.TakeOutput(out.pin, &out.taken);
                    samples = out.taken.data();
                    count = out.taken.size();
                }
                if (out.tap) {  // the wired inputs read it this block
                    WireTap& tap = *out.tap;
                    tap.start = done;
                    tap.samples = samples;
                    tap.size = count;
                    if (count > 0) tap.last = samples[count - 1];
                    if (tap.in_place != nullptr && count > 0 && samples != tap.in_place) tap.Lend();
                }
                listener.Samples(k, out.pin, done, samples, count);
            }
            if (!instance.log().empty()) {
                for (const qvhost::LogEntry& e : instance.log()) {
                    listener.Logged(k, e);
                    if (e.note == qvhost::Note::kCallback && e.opcode == HC_OUTPUT_STATUS) Propagate(k, e);
                }
                instance.ClearLog();
            }
        }
        for (const auto& feed : feeds_) feed->tap->GiveBack();
        listener.BlockDone(done, frames);
        done += frames;
        if (progress) progress(done);
    }
    qvhost::SetRealtimeHook(nullptr);
    for (size_t k : order_) {
        Node& node = *nodes_[k];
        node.stats.module_seconds += span.Seconds(node.module_ticks);
        node.module_ticks = 0;
        node.stats.slept_samples = node.instance->slept_count();
        node.stats.process_calls = node.instance->process_call_count();
    }
}

size_t Engine::size() const { return nodes_.size(); }
const std::string& Engine::name(size_t k) const { return nodes_[k]->name; }
const qvhost::Instance& Engine::instance(size_t k) const { return *nodes_[k]->instance; }
const NodeStats& Engine::stats(size_t k) const { return nodes_[k]->stats; }
const std::vector<size_t>& Engine::order() const { return order_; }

}  // namespace qvcli
