// One module instance driven by a random but reproducible host: random call
// lengths, pin changes at random clocks (so calls start at random offsets),
// random values of every pin type, quiet stretches in which the module may
// sleep and is woken again, file pins naming good, damaged and missing
// files. Everything follows from the plan's seed.
//
// While it runs, the session looks at every output sample and at the
// floating-point control state around every call into the module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_rules.h"
#include "qvhost.h"
#include "rng.h"

namespace qvvalidate {

enum class ValueSet {
    kFinite,   // finite, non-denormal inputs within each pin's legal range
    kHostile,  // also NaN, ±inf, huge and denormal values, out-of-range choices
};

struct SessionPlan {
    uint64_t seed = 1;
    float sample_rate = 44100.0f;
    int32_t block_size = 256;       // OP_BLOCK_SIZE, the longest call
    uint32_t length = 16384;        // samples to process
    bool random_lengths = true;     // calls of 1..block_size samples; else block_size each
    uint32_t start_clock = 0;
    ValueSet values = ValueSet::kFinite;
    double changes_per_call = 0.3;  // mean number of pin changes scheduled per call
    double quiet = 0.05;            // chance per call of a quiet stretch (inputs held still)
    int32_t host_pin_count = -1;    // HC_PIN_COUNT; -1: the described pins
    std::string dir;                // the session's own directory for file pins
    std::vector<std::string> files; // if given: the names file pins get, instead of dir's sample files
    std::vector<std::string> focus_pins;  // pins (by name) that get a share of the changes
    double focus_share = 0.0;
};

struct Finding {
    std::string kind;  // "denormal", "non-finite", "fp-state"
    std::string text;
};

class Session {
public:
    Session(std::shared_ptr<qvhost::Plugin> plugin, const SessionPlan& plan);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Creates and opens the instance with random initial values.
    bool Start(std::string* error);
    // Schedules the changes of one call, runs it and inspects the outputs.
    // False once the plan's length is processed (or the instance is gone).
    bool Step();
    void RunToEnd();
    // Closes the instance and adds the files it left to the digest.
    void Finish();

    // Everything the module did that a host can observe: outputs, output
    // status reports, sleeps, events it queued, files it wrote.
    uint64_t Digest() const { return digest_; }
    const std::vector<Finding>& findings() const { return findings_; }
    // How many changes of the module's resource pins (module_rules.h) the
    // last Step delivered; the first Step, which delivers the initial
    // statuses, counts as one when the module has resource pins.
    int resource_changes() const { return resource_changes_; }
    uint64_t deliveries() const { return deliveries_; }  // events delivered so far
    uint64_t slept_samples() const { return slept_; }
    uint32_t processed() const { return processed_; }
    qvhost::Instance* instance() { return instance_.get(); }
    const ModuleRules& rules() const { return rules_; }

private:
    qvhost::PinValue RandomValue(const qvhost::PinInfo& pin);
    qvhost::Source RandomSource(const qvhost::PinInfo& pin);
    float RandomFloat(const qvhost::PinInfo& pin);
    void Domain(const qvhost::PinInfo& pin, float* low, float* high) const;
    void ScheduleChange(int32_t pin, uint32_t clock);
    void HoldInputsStill();
    void Inspect();
    void Note(const std::string& kind, const std::string& text);
    void HashLog();
    void Hash(uint64_t value);

    std::shared_ptr<qvhost::Plugin> plugin_;
    SessionPlan plan_;
    Rng rng_;
    const ModuleRules& rules_;
    std::unique_ptr<qvhost::Instance> instance_;
    std::vector<qvhost::PinInfo> pins_;
    std::vector<int32_t> inputs_;            // pins that take values
    std::vector<int32_t> focus_;             // plan.focus_pins by index
    std::vector<bool> resource_;             // by pin
    std::vector<bool> streaming_;            // sample inputs fed by a streaming source
    std::vector<size_t> checked_;            // output samples already inspected, by pin
    std::vector<std::string> files_;         // names offered to file pins
    std::vector<std::string> reported_;      // "kind/pin" already reported once
    std::vector<Finding> findings_;
    uint64_t digest_ = 0xCBF29CE484222325ULL;
    uint32_t processed_ = 0;
    uint64_t slept_ = 0;
    int quiet_left_ = 0;
    bool first_step_ = true;
    int resource_changes_ = 0;
    uint64_t deliveries_ = 0;
    bool finished_ = false;
};

}  // namespace qvvalidate
