// Drives a patch: several module instances run block by block in the order
// their wires allow, each output handed on to the inputs wired to it in the
// same block, and every output status an upstream module reports delivered
// as a pin status event on the wired inputs at that clock (waking a module
// that sleeps).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvhost.h"

namespace qvcli {

struct NodeSetup {
    std::string name;
    std::shared_ptr<qvhost::Plugin> plugin;
    std::map<int32_t, qvhost::PinValue> initial;  // pins not listed (and not wired) take their default
    std::vector<qvhost::PinChange> changes;
};

// From an output (DT_FSAMPLE or DT_FLOAT32) to an input: a sample input
// takes samples, or a float output's value in volts (÷ 10); a float input
// takes a float output's value at each status the output reports.
struct WireSetup {
    size_t from_node = 0;
    int32_t from_pin = 0;
    size_t to_node = 0;
    int32_t to_pin = 0;
};

// What the engine hands out as it runs.
class EngineListener {
public:
    virtual ~EngineListener() = default;
    // The samples of one output for the block that starts at `clock` (at
    // most the block's frames; fewer when the module stopped early). They
    // stay valid until the node runs its next block, so through BlockDone.
    virtual void Samples(size_t node, int32_t pin, uint32_t clock, const float* samples, size_t count) = 0;
    // Every entry of a node's callback log, in order (setup and open first).
    virtual void Logged(size_t node, const qvhost::LogEntry& entry) = 0;
    // All nodes have run the block [clock, clock + frames).
    virtual void BlockDone(uint32_t clock, uint32_t frames) = 0;
};

struct NodeStats {
    double module_seconds = 0.0;  // inside the module's process and event calls
    uint64_t slept_samples = 0;
    uint64_t process_calls = 0;
};

class Engine {
public:
    // Creates the instances in dependency order. UsageError on a cycle,
    // RunFailure when a module object cannot be created.
    Engine(std::vector<NodeSetup> nodes, const std::vector<WireSetup>& wires, float sample_rate, int32_t block_size);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // `progress` gets the samples done after every block.
    void Run(uint32_t length, EngineListener& listener, const std::function<void(uint32_t)>& progress);
    // Sends OP_CLOSE to every instance, upstream first (recorders finish their files).
    void Close();

    size_t size() const;
    const std::string& name(size_t node) const;
    const qvhost::Instance& instance(size_t node) const;
    const NodeStats& stats(size_t node) const;
    const std::vector<size_t>& order() const;  // the order nodes run in each block

private:
    struct Node;
    struct Feed;
    void Propagate(size_t node, const qvhost::LogEntry& status);

    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<std::unique_ptr<Feed>> feeds_;
    std::vector<size_t> order_;
};

}  // namespace qvcli
