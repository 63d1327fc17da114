// The timing harness of qvmbench: rows of "module beside references", timed
// in interleaved rounds with an empty call whose cost is taken off each, so
// a row reads as ratios of per-sample costs in the same process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvmbench {

// One timed call: `call(context)` does one block's work.
struct Subject {
    void (*call)(void* context) = nullptr;
    void* context = nullptr;
    int32_t samples = 0;  // samples one call produces, for the per-sample cost
};

// What one row sets up and keeps alive while it is timed.
class Fixture {
public:
    virtual ~Fixture() = default;
    virtual Subject Module() = 0;
    // In the order the row's lines name them.
    virtual std::vector<Subject> References() = 0;
    // Outside the timing, before a round of `calls` calls of each subject:
    // restart what would otherwise grow (files, the host's callback log).
    // The subjects are asked for again after it.
    virtual void Prepare(int32_t calls) { (void)calls; }
};

// One ratio of a row: the module's cost over the cost of the slowest of the
// references `of` (indices into Fixture::References()), round by round.
struct Line {
    std::string reference;  // "float copy", "floor"
    std::vector<int> of;
    double goal = 0.0;      // highest ratio that meets it; 0: shown for information
};

struct Row {
    std::string name;  // "delayline ProcessStatic 2000.5"
    std::vector<Line> lines;
    // Null and *error when the row cannot be set up (plug-in missing, ...).
    std::function<std::unique_ptr<Fixture>(std::string* error)> make;
};

// Each module's rows, one file each.
void AddDelaylineRows(std::vector<Row>& rows);
void AddHall8Rows(std::vector<Row>& rows);
void AddSoundreelRows(std::vector<Row>& rows);
void AddTapedeckRows(std::vector<Row>& rows);

struct Settings {
    int rounds = 31;
    double round_seconds = 0.002;  // per subject per round
};

// One line's figures in one process: medians over its rounds.
struct Measurement {
    double module_ns = 0.0;     // per sample
    double reference_ns = 0.0;  // per sample, the slowest of the line's references
    double ratio = 0.0;         // median of the per-round ratios
};

// The middle value (the mean of the two middle ones for an even count); not empty.
double Median(std::vector<double> values);

// Times one row, a measurement per line; false and *error when it cannot be set up.
bool Measure(const Row& row, const Settings& settings, std::vector<Measurement>* lines,
             std::string* error);

}  // namespace qvmbench
