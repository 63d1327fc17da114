/*
 * Drives one module instance with pseudo-random input and folds what it does into a running hash.
 * Start picks initial pin values and creates the instance; each Step then schedules pin changes,
 * runs one block, inspects the new output samples and hashes the log before clearing it; Finish
 * closes the instance and hashes the files left in the plan's directory. Input choices made here
 * come from one generator, rng_, so adding, removing or reordering a draw changes everything that
 * follows for the same seed. The digest depends on order too, so two runs compare only if they
 * make the same calls.
 */
#include "session.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "fp_state.h"
#include "pin_model.h"
#include "sample_files.h"

namespace qvvalidate {

namespace {

// Hostile inputs, with a few ordinary values mixed in. Several lie just past a conversion limit:
// 2147483648 is one more than the largest int32_t, and 16777217 has no float of its own and is
// stored as 16777216.
const float kHostileValues[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    FLT_MAX,
    -FLT_MAX,
    1.0e30f,
    -1.0e30f,
    3.0e9f,
    -3.0e9f,
    2147483648.0f,
    16777217.0f,
    1.0e-40f,  // denormal
    -1.4e-45f,
    FLT_MIN,
    -0.0f,
    0.0f,
    1.0f,
    -1.0f,
    1.0e10f,
};
constexpr uint32_t kHostileCount = sizeof kHostileValues / sizeof kHostileValues[0];

// Keeps the top 53 bits of the hash and scales them by 2^-53. The double is below 1, but the cast
// to float can round it up to exactly 1. Having no state, it gives a clock the same value however
// the run is cut into calls.
float Unit(uint64_t seed, uint32_t clock) {
    return static_cast<float>(static_cast<double>(Mix(seed, clock) >> 11) * (1.0 / 9007199254740992.0));
}

// Hashing the bits rather than the value tells -0 from +0 and one NaN pattern from another.
uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Nine significant digits are enough to identify a float exactly.
std::string Number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

}  // namespace

// Members are initialized in the order the class declares them, so plugin_ already holds the moved
// pointer when rules_ reads the description through it. rules_ is a reference: what it refers to
// must outlive the session.
Session::Session(std::shared_ptr<qvhost::Plugin> plugin, const SessionPlan& plan)
    : plugin_(std::move(plugin)), plan_(plan), rng_(plan.seed), rules_(RulesFor(plugin_->description().identity.id)) {}

Session::~Session() = default;

// A rules entry with the pin's name replaces both default limits; if several match, the last one
// wins.
void Session::Domain(const qvhost::PinInfo& pin, float* low, float* high) const {
    *low = pin.datatype == DT_FLOAT32 ? kDefaultFloatLow : kDefaultSampleLow;
    *high = pin.datatype == DT_FLOAT32 ? kDefaultFloatHigh : kDefaultSampleHigh;
    for (const InputDomain& d : rules_.domains) {
        if (d.pin == pin.name) {
            *low = d.low;
            *high = d.high;
        }
    }
}

// The generators capture their parameters by value and compute each sample from the clock alone,
// so they stay valid after this returns and do not depend on block boundaries. The seed is forked
// before any branch, even for the constant sources that ignore it.
qvhost::Source Session::RandomSource(const qvhost::PinInfo& pin) {
    float lo, hi;
    Domain(pin, &lo, &hi);
    const uint64_t seed = rng_.Fork();
    auto clamp = [lo, hi](float v) { return std::min(hi, std::max(lo, v)); };
    // The other 40 percent of hostile picks fall through to the ordinary sources below, so a
    // module also meets normal signals between bad ones.
    if (plan_.values == ValueSet::kHostile && rng_.Chance(0.6)) {
        if (rng_.Chance(0.5)) return qvhost::Source::Constant(kHostileValues[rng_.Below(kHostileCount)], PS_ONE_CHANGE);
        return qvhost::Source::Generator([seed](uint32_t c) {
            const uint64_t h = Mix(seed, c);
            // The two lowest hash bits make about one clock in four hostile. The others get steps
            // of 0.001 from -1 to 1, whatever the pin's domain: a remainder of 1500 gives 1.5 - 1
            // = 0.5.
            return (h & 3) == 0 ? kHostileValues[(h >> 8) % kHostileCount] : static_cast<float>((h >> 40) % 2001) / 1000.0f - 1.0f;
        });
    }
    switch (rng_.Below(10)) {
    case 0:
    case 1:
        return qvhost::Source::Constant(rng_.Uniform(lo, hi), PS_ONE_CHANGE);
    case 2: {
        const float special[] = {0.0f, lo, hi, (lo + hi) * 0.5f, 0.5f, 0.1f, -0.5f, 1.0f};
        return qvhost::Source::Constant(clamp(special[rng_.Below(8)]), PS_ONE_CHANGE);
    }
    case 3:
        return qvhost::Source::Generator([seed, lo, hi](uint32_t c) { return lo + (hi - lo) * Unit(seed, c); });
    case 4: {
        // The frequency is roughly 0.0001 to 0.2 cycles per sample, about 4 Hz to 8.8 kHz at 44100
        // Hz. Taking the clock modulo 1000000 keeps the sine's argument small, at the price of a
        // phase jump at each multiple of that clock.
        const double step = 6.283185307179586 * (0.0001 + 0.2 * rng_.Unit());
        const float mid = (lo + hi) * 0.5f;
        const float amp = (hi - lo) * 0.5f * rng_.Uniform(0.0f, 1.0f);
        return qvhost::Source::Generator([step, mid, amp](uint32_t c) {
            return mid + amp * static_cast<float>(std::sin(step * static_cast<double>(c % 1000000u)));
        });
    }
    case 5: {
        const uint32_t period = static_cast<uint32_t>(rng_.Range(2, 8192));
        // Runs from 1 to period, so the pulse is on for at least one clock per period; when it
        // equals period, the signal stays on throughout.
        const uint32_t high_part = 1 + rng_.Below(period);
        const float on = clamp(rng_.Chance(0.5) ? 0.5f : rng_.Uniform(lo, hi));
        const float off = clamp(rng_.Chance(0.7) ? 0.0f : lo);
        return qvhost::Source::Generator([period, high_part, on, off](uint32_t c) {
            return c % period < high_part ? on : off;
        });
    }
    case 6: {
        const uint32_t period = static_cast<uint32_t>(rng_.Range(16, 20000));
        return qvhost::Source::Generator([period, lo, hi](uint32_t c) {
            return lo + (hi - lo) * static_cast<float>(c % period) / static_cast<float>(period);
        });
    }
    case 7: {
        const uint32_t period = static_cast<uint32_t>(rng_.Range(50, 30000));
        const float v = clamp(rng_.Uniform(lo, hi));
        // Zero may lie outside the domain; the signal then rests at the nearer limit between its
        // one-clock impulses.
        const float rest = clamp(0.0f);
        return qvhost::Source::Generator([period, v, rest](uint32_t c) { return c % period == 0 ? v : rest; });
    }
    case 8: {
        // Tiny but normal values: a filter or feedback path that lets them
        // decay further must flush them before they turn denormal.
        const float tiny_lo = std::max(lo, -1.0e-30f);
        const float tiny_hi = std::min(hi, 1.0e-30f);
        // A domain that stays away from zero has no tiny values: with limits 20 and 20000, tiny_lo
        // is 20 and tiny_hi is 1e-30, so the lower limit is sent instead.
        if (tiny_lo > tiny_hi) return qvhost::Source::Constant(lo, PS_ONE_CHANGE);
        return qvhost::Source::Generator(
            [seed, tiny_lo, tiny_hi](uint32_t c) { return tiny_lo + (tiny_hi - tiny_lo) * Unit(seed, c); });
    }
    default:
        // A constant value reported as streaming: the module is told to expect changes that do not
        // come.
        return qvhost::Source::Constant(rng_.Uniform(lo, hi), PS_STREAMING);
    }
}

// Hostile values skip the clamp at the end. All others pass through it, because the described
// default and fixed picks such as 100 may lie outside the pin's domain.
float Session::RandomFloat(const qvhost::PinInfo& pin) {
    if (plan_.values == ValueSet::kHostile && rng_.Chance(0.5)) return kHostileValues[rng_.Below(kHostileCount)];
    float lo, hi;
    Domain(pin, &lo, &hi);
    double def = 0.0;
    ParseNumber(pin.default_value, &def);
    const float special[] = {0.0f, static_cast<float>(def), lo, hi, 1.0f, 0.5f, 0.001f, 100.0f};
    const float v = rng_.Chance(0.4) ? special[rng_.Below(8)] : rng_.Uniform(lo, hi);
    return std::min(hi, std::max(lo, v));
}

qvhost::PinValue Session::RandomValue(const qvhost::PinInfo& pin) {
    switch (pin.datatype) {
    case DT_FSAMPLE:
        return qvhost::PinValue::Samples(RandomSource(pin));
    case DT_CHOICE: {
        const ChoiceList list = ParseChoices(pin.datatype_extra);
        if (!list.ok || list.values.empty()) return qvhost::PinValue::Choice(static_cast<int32_t>(rng_.Below(4)));
        if (plan_.values == ValueSet::kHostile && rng_.Chance(0.4)) {
            const int32_t low = *std::min_element(list.values.begin(), list.values.end());
            const int32_t high = *std::max_element(list.values.begin(), list.values.end());
            // For the choices 0, 1 and 2 the first two entries are -1 and 3, the nearest values
            // outside the list.
            const int32_t odd[] = {low - 1, high + 1, -1, 32767, -32768, 12345};
            return qvhost::PinValue::Choice(odd[rng_.Below(6)]);
        }
        // Picks from the listed values, not from the range between them, so a list with gaps
        // yields no unlisted number here.
        return qvhost::PinValue::Choice(list.values[rng_.Below(static_cast<uint32_t>(list.values.size()))]);
    }
    case DT_BOOLEAN:
        return qvhost::PinValue::Bool(rng_.Chance(0.5));
    case DT_FLOAT32:
        return qvhost::PinValue::Float(RandomFloat(pin));
    case DT_WORD32:
        return qvhost::PinValue::Word(static_cast<uint32_t>(rng_.Next()));
    case DT_STRING: {
        // Without a directory of its own a session names no file at all.
        if (IsFilePin(pin))
            return qvhost::PinValue::Text(files_.empty() ? std::string()
                                                         : files_[rng_.Below(static_cast<uint32_t>(files_.size()))]);
        const std::string texts[] = {"", "a", "text with spaces", std::string(299, 'x'), std::string(1000, 'y'),
                                     "\xC3\xA9\xE2\x82\xAC"};
        return qvhost::PinValue::Text(texts[rng_.Below(6)]);
    }
    default:
        return qvhost::PinValue::Default();
    }
}

// Call it once per session, before Step: it appends to inputs_ and focus_ without clearing them.
// On failure instance_ stays null, which makes Step return false and Finish skip the closing.
bool Session::Start(std::string* error) {
    pins_ = plugin_->description().pins;
    bool has_file_pin = false;
    for (const qvhost::PinInfo& p : pins_) has_file_pin |= IsFilePin(p);
    // Names given in the plan take precedence, and then no sample files are written.
    if (has_file_pin && !plan_.files.empty()) {
        files_ = plan_.files;
    } else if (has_file_pin && !plan_.dir.empty()) {
        files_ = WriteSampleFiles(plan_.dir);
    }

    qvhost::InstanceOptions options;
    options.sample_rate = plan_.sample_rate;
    options.block_size = plan_.block_size;
    options.host_pin_count = plan_.host_pin_count;
    options.start_clock = plan_.start_clock;
    // Repeated pins copy the last description.
    const size_t pin_count = plan_.host_pin_count > static_cast<int32_t>(pins_.size())
                                 ? static_cast<size_t>(plan_.host_pin_count)
                                 : pins_.size();
    // With 5 described pins and a host count of 8, pins 5, 6 and 7 become copies of pin 4. A count
    // of -1, or one below the described number, adds none.
    for (size_t i = pins_.size(); i < pin_count && !pins_.empty(); ++i) {
        qvhost::PinInfo repeat = pins_.back();
        repeat.index = static_cast<int32_t>(i);
        pins_.push_back(repeat);
    }
    // Sized after the repeats are added, because these vectors are indexed by pin index. That also
    // requires each described pin's index to equal its position in pins_.
    streaming_.assign(pins_.size(), false);
    resource_.assign(pins_.size(), false);
    checked_.assign(pins_.size(), 0);
    for (const qvhost::PinInfo& p : pins_) {
        if (!IsInput(p)) continue;
        inputs_.push_back(p.index);
        for (const std::string& name : rules_.resource_pins) resource_[p.index] = resource_[p.index] || name == p.name;
        for (const std::string& name : plan_.focus_pins) {
            // Matching by name takes in repeated pins as well, since they share the name of the
            // last described pin.
            if (name == p.name) focus_.push_back(p.index);
        }
        // Skipped only after the pin has joined inputs_ and focus_, so a pin left at its default
        // can still be changed later.
        if (rng_.Chance(0.4)) continue;  // the described default
        const qvhost::PinValue value = RandomValue(p);
        if (value.kind == qvhost::PinValue::Kind::kSource) streaming_[p.index] = value.source.status == PS_STREAMING;
        options.initial[p.index] = value;
    }

    // The state is read right next to the call, so that a difference can be put down to the
    // module. Restoring it keeps the session's own arithmetic and the next comparison unaffected.
    const FpState before = CurrentFpState();
    std::string why;
    instance_ = qvhost::Instance::Create(plugin_, options, &why);
    const FpState after = CurrentFpState();
    if (after != before) {
        Note("fp-state", "creating and opening the instance changed the floating-point control state: " +
                             Describe(before) + " became " + Describe(after));
        RestoreFpState(before);
    }
    if (!instance_) {
        if (error != nullptr) *error = why;
        return false;
    }
    return true;
}

// The clock must fall inside the block about to run. A resource pin is counted before the kind of
// change is drawn, so a re-sent status counts like a new value.
void Session::ScheduleChange(int32_t pin, uint32_t clock) {
    const qvhost::PinInfo& info = pins_[pin];
    if (resource_[pin]) ++resource_changes_;
    // Now and then the host re-sends a status without a new value.
    if (rng_.Chance(0.08)) {
        const int32_t status = info.datatype == DT_FSAMPLE && streaming_[pin] ? PS_STREAMING : PS_ONE_CHANGE;
        instance_->Schedule(qvhost::PinChange::Status(clock, pin, status));
        return;
    }
    const qvhost::PinValue value = RandomValue(info);
    if (value.kind == qvhost::PinValue::Kind::kSource) streaming_[pin] = value.source.status == PS_STREAMING;
    instance_->Schedule(qvhost::PinChange::Value(clock, pin, value));
}

// Replaces streaming sample inputs with constants from the first clock of the coming block; other
// pins hold their value anyway as long as nothing is scheduled. quiet_left_ counts the calls after
// this one during which Step schedules nothing.
void Session::HoldInputsStill() {
    const uint32_t now = instance_->clock();
    for (int32_t pin : inputs_) {
        if (pins_[pin].datatype != DT_FSAMPLE || !streaming_[pin]) continue;
        float lo, hi;
        Domain(pins_[pin], &lo, &hi);
        streaming_[pin] = false;
        instance_->Schedule(qvhost::PinChange::Value(
            now, pin, qvhost::PinValue::Samples(qvhost::Source::Constant(rng_.Uniform(lo, hi), PS_ONE_CHANGE))));
    }
    quiet_left_ = rng_.Range(2, 40);
}

bool Session::Step() {
    if (!instance_ || instance_->closed() || processed_ >= plan_.length) return false;
    const uint32_t left = plan_.length - processed_;
    // Trims the last call so that processed_ ends exactly at the plan's length: 1000 samples in
    // fixed blocks of 256 run as 256, 256, 256 and 232.
    const int32_t longest = static_cast<int32_t>(std::min<uint32_t>(left, static_cast<uint32_t>(plan_.block_size)));
    const int32_t n = plan_.random_lengths ? rng_.Range(1, longest) : longest;
    resource_changes_ = 0;
    if (first_step_) {
        // The initial statuses set every resource up at once.
        for (bool r : resource_) resource_changes_ = r ? 1 : resource_changes_;
        first_step_ = false;
    }
    if (quiet_left_ > 0) {
        --quiet_left_;
    } else if (plan_.quiet > 0.0 && rng_.Chance(plan_.quiet)) {
        HoldInputsStill();
    } else if (!inputs_.empty()) {
        // Repeating with chance p gives p / (1 - p) changes on average, which this formula makes
        // equal to changes_per_call: 0.3 gives p of about 0.23. The cap of 8 lowers the mean for
        // large settings, from 3 to about 2.7.
        const double p = plan_.changes_per_call / (1.0 + plan_.changes_per_call);
        for (int k = 0; k < 8 && rng_.Chance(p); ++k) {
            const bool focus = !focus_.empty() && rng_.Chance(plan_.focus_share);
            const std::vector<int32_t>& from = focus ? focus_ : inputs_;
            const int32_t pin = from[rng_.Below(static_cast<uint32_t>(from.size()))];
            ScheduleChange(pin, instance_->clock() + rng_.Below(static_cast<uint32_t>(n)));
        }
    }

    const uint32_t slept_before = static_cast<uint32_t>(instance_->slept_clocks().size());
    const FpState before = CurrentFpState();
    instance_->RunBlock(n);
    const FpState after = CurrentFpState();
    if (after != before) {
        Note("fp-state", "a call into the module changed the floating-point control state: " + Describe(before) +
                             " became " + Describe(after));
        RestoreFpState(before);
    }
    if (FpWatch::Changed()) {
        Note("fp-state", "a process call or event delivery changed the floating-point control state: " +
                             FpWatch::First());
        FpWatch::Reset();
    }
    slept_ += instance_->slept_clocks().size() - slept_before;
    processed_ += static_cast<uint32_t>(n);
    // Both must run before ClearLog, which drops the entries HashLog reads; clearing keeps them
    // from being hashed and counted again on the next Step.
    Inspect();
    HashLog();
    instance_->ClearLog();
    return true;
}

// Leaves the instance open; Finish still has to follow to close it and complete the digest.
void Session::RunToEnd() {
    while (Step()) {
    }
}

// Reports each problem once. The key is the kind plus the text up to its first colon, so sample
// values, clocks and states after the colon do not make a new finding; text without a colon is
// used whole.
void Session::Note(const std::string& kind, const std::string& text) {
    const std::string key = kind + "/" + text.substr(0, text.find(':'));
    if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
    reported_.push_back(key);
    findings_.push_back({kind, text});
}

void Session::Inspect() {
    const bool finite = plan_.values == ValueSet::kFinite;
    for (const qvhost::PinInfo& p : pins_) {
        if (p.direction != DR_OUT) continue;
        const std::vector<float>& out = instance_->Output(p.index);
        // The output vector keeps growing from the start of the run, so checked_ marks where the
        // last inspection ended and i is the distance from start_clock.
        for (size_t i = checked_[p.index]; i < out.size(); ++i) {
            const float v = out[i];
            Hash(FloatBits(v));
            // Hostile runs are still hashed above, but a bad output proves nothing when the inputs
            // were bad.
            if (!finite) continue;
            // Unsigned addition wraps as a 32-bit clock does: start_clock 4294967295 and i = 1
            // give clock 0.
            const uint32_t clock = plan_.start_clock + static_cast<uint32_t>(i);
            if (std::fpclassify(v) == FP_SUBNORMAL) {
                Note("denormal", "output " + PinLabel(p) + ": denormal sample " + Number(v) + " at clock " +
                                     std::to_string(clock));
            } else if (!std::isfinite(v)) {
                Note("non-finite", "output " + PinLabel(p) + ": " + Number(v) + " at clock " +
                                       std::to_string(clock) + " from finite inputs");
            }
        }
        checked_[p.index] = out.size();
    }
}

// This is 64-bit FNV-1a, fed eight bytes per value from the lowest up. Even a single character
// takes eight rounds, so changing a caller's value width alone does not alter the digest unless
// sign extension does.
void Session::Hash(uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        digest_ ^= (value >> (8 * i)) & 0xFF;
        digest_ *= 0x100000001B3ULL;
    }
}

void Session::HashLog() {
    // Addresses differ between runs and loads; everything else must not.
    for (const qvhost::LogEntry& e : instance_->log()) {
        Hash(static_cast<uint64_t>(e.note));
        Hash(e.clock);
        switch (e.note) {
        case qvhost::Note::kCallback:
            Hash(static_cast<uint32_t>(e.opcode));
            Hash(static_cast<uint32_t>(e.index));
            Hash(static_cast<uint32_t>(e.value));
            // For this opcode the pointer field carries a status number, not an address, so it can
            // be compared between runs.
            if (e.opcode == HC_OUTPUT_STATUS) Hash(static_cast<uint64_t>(e.ptr));
            if (e.opcode == HC_ADD_EVENT) {
                Hash(e.event.time_stamp);
                Hash(static_cast<uint32_t>(e.event.event_type));
                Hash(static_cast<uint32_t>(e.event.int_value));
                Hash(static_cast<uint32_t>(e.event.int_value2));
            }
            break;
        case qvhost::Note::kEventDelivered:
            ++deliveries_;
            Hash(e.event.time_stamp);
            Hash(static_cast<uint32_t>(e.event.event_type));
            Hash(static_cast<uint32_t>(e.event.int_value));
            if (e.event.event_type == EV_PIN_STATUS) Hash(static_cast<uint64_t>(reinterpret_cast<intptr_t>(e.event.ptr)));
            break;
        // Other notes add only their kind and clock to the digest.
        default:
            break;
        }
    }
}

void Session::Finish() {
    // A second call would hash the files again and change the digest.
    if (finished_) return;
    finished_ = true;
    if (instance_) {
        Hash(instance_->process_call_count());
        const FpState before = CurrentFpState();
        instance_->Close();
        const FpState after = CurrentFpState();
        if (after != before) {
            Note("fp-state", "closing the instance changed the floating-point control state: " + Describe(before) +
                                 " became " + Describe(after));
            RestoreFpState(before);
        }
        // Picks up what the module did while closing, and must come before the reset that destroys
        // the log.
        HashLog();
        instance_.reset();
    }
    if (plan_.dir.empty() || files_.empty()) return;
    namespace fs = std::filesystem;
    std::vector<fs::path> written;
    std::error_code ec;
    // If the directory cannot be opened, the error code overload yields an empty range and no file
    // is hashed. Subdirectories are not entered.
    for (const auto& entry : fs::directory_iterator(plan_.dir, ec)) {
        if (entry.is_regular_file(ec)) written.push_back(entry.path());
    }
    // Directory order is unspecified, so the digest needs a fixed one.
    std::sort(written.begin(), written.end());
    for (const fs::path& path : written) {
        // Only the file name is hashed, not the path, so runs in different directories can give
        // equal digests.
        for (unsigned char c : path.filename().string()) Hash(c);
        std::ifstream in(path, std::ios::binary);
        char chunk[4096];
        // The last read usually comes up short and fails, yet gcount still reports its bytes: a
        // 5000-byte file arrives as 4096 and then 904.
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            for (std::streamsize i = 0; i < in.gcount(); ++i) Hash(static_cast<unsigned char>(chunk[i]));
        }
    }
}

}  // namespace qvvalidate
