/*
 * Carries a patch through from text to finished files. RunSession calls Resolve, which loads the
 * plug-ins, settles rate, block size and length, parses the pin values, checks the wires and
 * creates the audio writers. The result goes to an Engine, which reports samples and log entries
 * to a Collector; that one measures levels, records tracks and interleaves blocks into the files.
 * The sample rate must be fixed before values are parsed, because times and sources depend on it.
 * Files are committed after the run has ended.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "audio_files.h"
#include "callback_log.h"
#include "engine.h"
#include "errors.h"
#include "levels.h"
#include "picture.h"
#include "pin_values.h"
#include "pins.h"
#include "plugin_files.h"
#include "progress.h"
#include "sources.h"
#include "text_util.h"

namespace qvcli {

const char* const kTimeHelp = "TIME (also of impulse) and LENGTH: 2.5s, 250ms, or whole samples (96000).";

namespace {

constexpr double kDefaultRate = 48000.0;
constexpr int kDefaultBlock = 1024;
constexpr double kDefaultSeconds = 10.0;
constexpr int kMaxBlock = 65536;

// Re-raises a UsageError with the entry it came from in front.
template <typename F>
auto At(const std::string& where, F&& f) -> decltype(f()) {
    // Exceptions of other types pass through unchanged. Nested uses put the outermost entry first
    // in the message.
    try {
        return f();
    } catch (const UsageError& e) {
        throw UsageError(where + ": " + e.what());
    }
}

// A channel's number is its position in channels, and block runs parallel to it. The pointers in
// block belong to the engine, and BlockDone copies from them into interleaved, which is reused
// from block to block.
struct OutputFile {
    std::string where;  // the first output naming the file
    std::string path;
    std::vector<std::pair<size_t, int32_t>> channels;  // (node, pin) per channel
    std::unique_ptr<AudioWriter> writer;
    std::vector<std::pair<const float*, size_t>> block;  // this block, per channel, where the engine shows it
    std::vector<float> interleaved;
};

// Nodes and wires name instances by their position in the patch. RunSession moves nodes into the
// Engine, while files stay here and the Collector writes through them, so this object has to
// outlive the Collector.
struct Resolved {
    double sample_rate = kDefaultRate;
    int block_size = kDefaultBlock;
    uint32_t length = 0;
    std::string format;  // empty: each file's type picks (AudioWriter)
    std::vector<NodeSetup> nodes;
    std::vector<WireSetup> wires;
    std::vector<OutputFile> files;
};

// Why a file cannot be read, or empty when it can.
std::string Unreadable(const std::string& path) {
    // The error_code overload returns a status instead of throwing, so a missing path turns into a
    // reason the caller can print.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "a folder, not a file";
    std::ifstream in(path, std::ios::binary);
    return in ? "" : "cannot be opened for reading";
}

// A module with outputs reads the files its file-path pins name (a player);
// one without outputs can only write them (a recorder), so a file that does
// not exist yet is normal there.
bool ReadsItsFiles(const std::vector<qvhost::PinInfo>& pins) {
    return std::any_of(pins.begin(), pins.end(), [](const qvhost::PinInfo& p) { return p.direction == DR_OUT; });
}

// One instance's pins, values and outputs.
class InstanceResolver {
public:
    // Keeps references to the patch and the entry, so both must outlive the resolver. The module
    // name comes from the path of the loaded file, which gives the same name for a path and for a
    // bare name.
    InstanceResolver(const Patch& patch, const InstanceEntry& entry, const std::string& plugin_dir, bool quiet)
        : patch_(patch), entry_(entry), quiet_(quiet) {
        plugin_ = At(patch.origin + ": instance " + Quoted(entry.name), [&] { return LoadPlugin(entry.plugin, plugin_dir); });
        module_ = PluginStem(plugin_->path());
    }

    const std::shared_ptr<qvhost::Plugin>& plugin() const { return plugin_; }
    const std::vector<qvhost::PinInfo>& pins() const { return plugin_->description().pins; }
    const std::string& module() const { return module_; }
    uint32_t longest_file() const { return longest_file_; }

    // The rate of the first file fed to a sample input from the start, 0 if none.
    int FirstFileRate() const {
        // A rate of 0 means the source brings no rate of its own, and the search moves on to the
        // next input.
        for (const PinText& in : entry_.in) {
            if (const int rate = SourceFileRate(in.value, patch_.base_dir)) return rate;
        }
        return 0;
    }

    // The rate of the first file a timed change feeds to a sample input, 0 if none.
    int FirstChangedFileRate() const {
        for (const TimedPinText& at : entry_.at) {
            int32_t pin = 0;
            try {
                pin = FindPin(pins(), at.pin, PinRole::kInput, module_);
            } catch (const UsageError&) {
                continue;  // Setup names the fault
            }
            // A timed change of another kind of pin may hold any text, which must not be read as a
            // source.
            if (pins()[pin].datatype != DT_FSAMPLE) continue;
            if (const int rate = SourceFileRate(at.value, patch_.base_dir)) return rate;
        }
        return 0;
    }

    // Input and Output differ in the role they ask for. Both add the place of the entry to
    // FindPin's error.
    int32_t Input(const std::string& where, const std::string& key) const {
        return At(where, [&] { return FindPin(pins(), key, PinRole::kInput, module_); });
    }
    int32_t Output(const std::string& where, const std::string& key) const {
        return At(where, [&] { return FindPin(pins(), key, PinRole::kOutput, module_); });
    }

    // Turns the entry's texts into start values and timed changes. The final rate must be passed
    // in, since ParseTime and Source use it. It has to run before ClaimWired, which checks wires
    // against the pins recorded here.
    NodeSetup Setup(double rate) {
        rate_ = rate;
        NodeSetup node;
        node.name = entry_.name;
        node.plugin = plugin_;
        for (const PinText& in : entry_.in) {
            const int32_t pin = Input(in.where, in.pin);
            Claim(in.where, pin);
            const qvhost::PinInfo& info = pins()[pin];
            if (info.datatype != DT_FSAMPLE) {
                throw UsageError(in.where + ": " + PinLabel(info) + " of " + module_ + " is a " +
                                 TypeWord(info.datatype) + " pin; set it with --set (\"set\" in a patch)");
            }
            node.initial[pin] = qvhost::PinValue::Samples(Source(in.where, in.value));
        }
        for (const PinText& set : entry_.set) {
            const int32_t pin = Input(set.where, set.pin);
            Claim(set.where, pin);
            const qvhost::PinInfo& info = pins()[pin];
            if (info.datatype == DT_FSAMPLE) {
                throw UsageError(set.where + ": " + PinLabel(info) + " of " + module_ +
                                 " is a sample input; feed it with --in (\"in\" in a patch)");
            }
            node.initial[pin] = At(set.where, [&] { return ParseSetting(info, set.value, module_, patch_.base_dir); });
        }
        for (const TimedPinText& at : entry_.at) {
            // "0.5s" at 48000 Hz becomes clock 24000.
            const uint32_t clock = At(at.where, [&] { return ParseTime(at.time, rate_, "time"); });
            const int32_t pin = Input(at.where, at.pin);
            const qvhost::PinInfo& info = pins()[pin];
            qvhost::PinValue value;
            if (info.datatype == DT_FSAMPLE) {
                qvhost::Source source = Source(at.where, at.value);
                // A constant that arrives mid-run is a single step, so it is marked as one change.
                // Other kinds of source keep the status they were parsed with.
                if (source.kind == qvhost::Source::Kind::kConstant) source.status = PS_ONE_CHANGE;
                value = qvhost::PinValue::Samples(source);
            } else {
                value = At(at.where, [&] { return ParseSetting(info, at.value, module_, patch_.base_dir); });
            }
            // Timed changes are noted apart from claims, so a pin may have a start value and any
            // number of later changes, while a wire into it is still refused.
            timed_pins_.insert(pin);
            node.changes.push_back(qvhost::PinChange::Value(clock, pin, value));
        }
        // Equal clocks keep the order given.
        std::stable_sort(node.changes.begin(), node.changes.end(),
                         [](const qvhost::PinChange& a, const qvhost::PinChange& b) { return a.clock < b.clock; });
        return node;
    }

    // A wired input must not be fed otherwise.
    void ClaimWired(const std::string& where, int32_t pin) {
        // Tested before Claim so that the message mentions the wire. As Claim then records the
        // pin, a second wire into the same input is refused too.
        if (claimed_.count(pin) != 0) {
            throw UsageError(where + ": " + PinLabel(pins()[pin]) + " of " + entry_.name +
                             " is wired and also given a value");
        }
        Claim(where, pin);
        if (timed_pins_.count(pin) != 0) {
            throw UsageError(where + ": " + PinLabel(pins()[pin]) + " of " + entry_.name +
                             " is wired and also has timed changes");
        }
    }

private:
    void Claim(const std::string& where, int32_t pin) {
        // insert reports false for a pin already in the set, which catches one pin given twice, be
        // it once by name and once by index.
        if (!claimed_.insert(pin).second) {
            throw UsageError(where + ": " + PinLabel(pins()[pin]) + " of " + entry_.name + " is given a value twice");
        }
    }

    qvhost::Source Source(const std::string& where, const std::string& text) {
        ParsedSource parsed = At(where, [&] { return ParseSource(text, rate_, patch_.base_dir); });
        if (!parsed.file.empty()) {
            // Resolve uses the longest file as the default length. Files brought in by timed
            // changes count as well.
            longest_file_ = std::max(longest_file_, parsed.file_frames);
            // Samples are not resampled: a 24000 Hz file in a 48000 Hz run plays at double speed,
            // hence the note. The comparison drops any fraction of the session rate.
            if (parsed.file_rate != static_cast<int>(rate_) && !quiet_) {
                std::cerr << "qvhost: note: " << Quoted(parsed.file) << " is " << parsed.file_rate
                          << " Hz and plays unchanged at " << rate_ << " Hz (--rate sets the rate)\n";
            }
        }
        return parsed.source;
    }

    const Patch& patch_;
    const InstanceEntry& entry_;
    double rate_ = kDefaultRate;
    bool quiet_;
    std::shared_ptr<qvhost::Plugin> plugin_;
    std::string module_;
    std::set<int32_t> claimed_;
    std::set<int32_t> timed_pins_;
    uint32_t longest_file_ = 0;
};

std::pair<size_t, std::string> Endpoint(const std::string& where, const std::string& text,
                                        const std::map<std::string, size_t>& index) {
    // The first dot ends the instance name, so the pin may contain dots itself: "a.Out.L" is pin
    // "Out.L" of instance "a".
    const auto dot = text.find('.');
    if (dot == std::string::npos) throw UsageError(where + ": " + Quoted(text) + " is not NAME.PIN");
    const std::string name = text.substr(0, dot);
    auto it = index.find(name);
    if (it == index.end()) {
        std::vector<std::string> names;
        for (const auto& [n, i] : index) names.push_back(n);
        throw UsageError(where + ": no instance " + Quoted(name) + DidYouMean(name, names));
    }
    return {it->second, text.substr(dot + 1)};
}

// Works in a fixed order: load the plug-ins, settle the rate, parse the values, check the wires,
// settle the length, then create the writers. Later steps use the results of earlier ones.
Resolved Resolve(const Patch& patch, const SessionOptions& o) {
    std::vector<std::unique_ptr<InstanceResolver>> resolvers;
    std::map<std::string, size_t> index;
    for (const InstanceEntry& entry : patch.instances) {
        // The stored number is the instance's position, shared by resolvers, r.nodes and
        // patch.instances. The wires and output channels below rely on the three staying in step.
        if (!index.emplace(entry.name, resolvers.size()).second) {
            throw UsageError(patch.origin + ": instance " + Quoted(entry.name) + " is named twice");
        }
        resolvers.push_back(std::make_unique<InstanceResolver>(patch, entry, o.common.plugin_dir, o.common.quiet));
    }

    Resolved r;
    // Like every file-to-file tool, a take comes back at its own rate unless
    // told otherwise: the first file an input starts with, else the first one
    // a change brings in.
    int file_rate = 0;
    // Instances are asked in patch order until one reports a rate. A file that feeds an input from
    // the start in any instance takes precedence over files from timed changes.
    for (size_t k = 0; k < resolvers.size() && file_rate == 0; ++k) file_rate = resolvers[k]->FirstFileRate();
    for (size_t k = 0; k < resolvers.size() && file_rate == 0; ++k) file_rate = resolvers[k]->FirstChangedFileRate();
    // The command line comes first, then the patch, then the input file, then 48000. With a 44100
    // Hz file and nothing else given, the session runs at 44100.
    r.sample_rate = o.sample_rate.value_or(patch.sample_rate.value_or(file_rate > 0 ? file_rate : kDefaultRate));
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(r.sample_rate >= 1.0 && r.sample_rate <= 1e6)) {
        throw UsageError("sample rate " + std::to_string(r.sample_rate) + " is not within 1 to 1000000 Hz");
    }
    r.block_size = o.block_size.value_or(patch.block_size.value_or(kDefaultBlock));
    if (r.block_size < 1 || r.block_size > kMaxBlock) {
        throw UsageError("block size " + std::to_string(r.block_size) + " is not within 1 to " + std::to_string(kMaxBlock));
    }
    r.format = !o.format.empty() ? o.format : patch.format;
    const std::vector<std::string> formats = SampleFormatNames();
    // Checked in lower case, and lowered again when the writers are made, so "PCM24" is accepted.
    if (!r.format.empty() && std::find(formats.begin(), formats.end(), Lower(r.format)) == formats.end()) {
        const std::string where = !o.format.empty() ? "--format" : patch.origin + ": format";
        throw UsageError(where + ": unknown sample format " + Quoted(r.format) + " (" + Join(formats, ", ") + ")");
    }

    uint32_t longest_file = 0;
    // All instances are set up before the first wire is checked, because ClaimWired needs the
    // claims of the receiving instance.
    for (auto& resolver : resolvers) {
        r.nodes.push_back(resolver->Setup(r.sample_rate));
        longest_file = std::max(longest_file, resolver->longest_file());
    }

    std::set<std::pair<size_t, int32_t>> wired_inputs;
    for (const WireEntry& w : patch.wires) {
        const auto [from, from_key] = Endpoint(w.where, w.from, index);
        const auto [to, to_key] = Endpoint(w.where, w.to, index);
        WireSetup wire;
        wire.from_node = from;
        wire.to_node = to;
        wire.from_pin = resolvers[from]->Output(w.where, from_key);
        wire.to_pin = resolvers[to]->Input(w.where, to_key);
        const qvhost::PinInfo& out = resolvers[from]->pins()[wire.from_pin];
        const qvhost::PinInfo& in = resolvers[to]->pins()[wire.to_pin];
        const bool fits = (out.datatype == DT_FSAMPLE && in.datatype == DT_FSAMPLE) ||
                          (out.datatype == DT_FLOAT32 && (in.datatype == DT_FSAMPLE || in.datatype == DT_FLOAT32));
        if (!fits) {
            throw UsageError(w.where + ": a " + TypeWord(out.datatype) + " output (" + w.from + ") cannot feed a " +
                             TypeWord(in.datatype) + " input (" + w.to +
                             "); wires carry sample and float outputs into sample inputs, and float into float");
        }
        // Catches a wire from an instance straight back to itself. A loop through several
        // instances passes this check.
        if (from == to) throw UsageError(w.where + ": the patch has a cycle: " + w.from + " feeds its own instance");
        resolvers[to]->ClaimWired(w.where, wire.to_pin);
        r.wires.push_back(wire);
    }

    const std::string length = !o.length.empty() ? o.length : patch.length;
    if (!length.empty()) {
        r.length = ParseTime(length, r.sample_rate, !o.length.empty() ? "--length" : patch.origin + ": length");
        if (r.length == 0) throw UsageError("length " + Quoted(length) + " is empty; give at least one sample");
    } else {
        // Ten seconds at 44100 Hz make 441000 samples. A file's length in frames is used directly,
        // as files play without resampling.
        r.length = longest_file > 0 ? longest_file : static_cast<uint32_t>(kDefaultSeconds * r.sample_rate);
    }
    const std::string tail = !o.tail.empty() ? o.tail : patch.tail;
    if (!tail.empty()) {
        // Added in 64 bits so that a sum past the 32-bit range is noticed instead of wrapping. 10s
        // with a tail of 2s at 48000 Hz gives 480000 + 96000 = 576000.
        const uint64_t total =
            uint64_t{r.length} + ParseTime(tail, r.sample_rate, !o.tail.empty() ? "--tail" : patch.origin + ": tail");
        if (total > UINT32_MAX) throw UsageError("length " + std::to_string(total) + " with the tail is longer than 2^32 samples");
        r.length = static_cast<uint32_t>(total);
    }

    // Outputs: a file named by several pins gets a channel for each.
    std::map<std::string, size_t> by_path;
    // Channels are numbered by instance order, then by the order the outputs were written. "Output
    // L=reel.wav" followed by "Output R=reel.wav" makes left channel 0 and right channel 1.
    for (size_t k = 0; k < patch.instances.size(); ++k) {
        for (const PinText& out : patch.instances[k].out) {
            const int32_t pin = resolvers[k]->Output(out.where, out.pin);
            if (Trim(out.value).empty()) throw UsageError(out.where + ": the file name is empty");
            const std::string path = ResolvePath(out.value, patch.base_dir);
            auto [it, added] = by_path.emplace(path, r.files.size());
            if (added) {
                r.files.emplace_back();
                r.files.back().where = out.where;
                r.files.back().path = path;
            }
            r.files[it->second].channels.push_back({k, pin});
        }
    }
    // A writer needs the final channel count, so this waits until all outputs are gathered. By
    // then every pin, wire and length error above has been raised, before any writer exists.
    for (OutputFile& f : r.files) {
        f.writer = At(f.where, [&] {
            return std::make_unique<AudioWriter>(f.path, static_cast<int>(f.channels.size()),
                                                 static_cast<int>(std::lround(r.sample_rate)), Lower(r.format));
        });
        // Gives each channel its slot, since Samples stores into block by channel number without
        // growing it.
        f.block.resize(f.channels.size());
    }
    return r;
}

// A module plays silence without its file. Whether a file can be read is
// judged when the module asks for its path, since another module of the
// patch may write it first (a recorder the player reads back); a file that
// cannot be read then is named, once, in a note.
class FileNotes {
public:
    FileNotes(const Engine& engine, double sample_rate) : engine_(engine), sample_rate_(sample_rate) {}

    // Runs on a module's request for a file path. Requests that are out of range, concern another
    // kind of pin, carry an empty path or come from a module without outputs are passed over.
    void Asked(size_t node, const qvhost::LogEntry& entry) {
        const qvhost::Instance& module = engine_.instance(node);
        const std::vector<qvhost::PinInfo>& pins = module.pins();
        if (entry.index < 0 || static_cast<size_t>(entry.index) >= pins.size()) return;
        const qvhost::PinInfo& info = pins[static_cast<size_t>(entry.index)];
        if (info.datatype != DT_STRING || (info.flags & IO_FILE_PATH) == 0 || !ReadsItsFiles(pins)) return;
        if (entry.path == nullptr || entry.path->empty()) return;
        const std::string& path = *entry.path;
        const std::string why = Unreadable(path);
        // The path is remembered when it proves unreadable, not when it reads well, so a file that
        // disappears later still gets its note. Node, pin and path together decide what counts as
        // a repeat.
        if (why.empty() || !noted_.insert({node, entry.index, path}).second) return;
        char at[32];
        // Clock 24000 at 48000 Hz prints as 0.500.
        std::snprintf(at, sizeof at, "%.3f", entry.clock / sample_rate_);
        notes_.push_back("qvhost: note: " + engine_.name(node) + " asked for " + Quoted(path) + " at " + at +
                         " s, which cannot be read (" + why + "); " + PluginStem(module.plugin().path()) +
                         " runs with no file on " + PinLabel(info));
    }

    const std::vector<std::string>& notes() const { return notes_; }

private:
    const Engine& engine_;
    double sample_rate_;
    std::set<std::tuple<size_t, int32_t, std::string>> noted_;
    std::vector<std::string> notes_;
};

// Receives what the engine reports during a run. Samples arrives per output pin and BlockDone once
// the block is complete; Logged feeds the file notes and the optional log. The engine must already
// exist, as the constructor reads its instances and pins.
class Collector : public EngineListener {
public:
    Collector(Resolved& resolved, const Engine* engine, CallbackLogFile* log, bool picture)
        : r_(resolved), engine_(engine), log_(log), file_notes_(*engine, resolved.sample_rate) {
        for (size_t f = 0; f < r_.files.size(); ++f) {
            // Reverses the file layout into a lookup by pin. An output may go to several files or
            // channels, so each pin has a list of targets.
            for (size_t c = 0; c < r_.files[f].channels.size(); ++c) channel_of_[r_.files[f].channels[c]].push_back({f, c});
        }
        if (!picture) return;
        for (size_t k = 0; k < engine->size(); ++k) {
            for (const qvhost::PinInfo& pin : engine->instance(k).pins()) {
                if (pin.direction != DR_OUT) continue;
                // The recorder is told the full length in advance, so r_.length must already
                // include the tail.
                tracks_[{k, pin.index}] = std::make_unique<TrackRecorder>(
                    engine->name(k) + ": " + pin.name, pin.datatype == DT_FSAMPLE, r_.length, r_.sample_rate);
            }
        }
    }

    void Samples(size_t node, int32_t pin, uint32_t, const float* samples, size_t count) override {
        levels_[{node, pin}].Add(samples, count);
        auto it = channel_of_.find({node, pin});
        if (it != channel_of_.end()) {
            // Stores a view and copies nothing, so the engine's buffer has to stay valid until
            // BlockDone.
            for (const auto& [file, channel] : it->second) r_.files[file].block[channel] = {samples, count};
        }
        auto track = tracks_.find({node, pin});
        if (track != tracks_.end()) track->second->Add(samples, count);
    }

    void Logged(size_t node, const qvhost::LogEntry& entry) override {
        // Files are checked here whether or not a log was asked for; log_ is null without --log.
        if (entry.note == qvhost::Note::kCallback && entry.opcode == HC_FILE_PATH) file_notes_.Asked(node, entry);
        if (log_ != nullptr) log_->Write(engine_->name(node), engine_->instance(node), entry);
    }

    // Lays the channels out frame by frame: in a stereo file, sample 3 of channel 1 lands at 3 * 2
    // + 1 = 7. Every file gets exactly frames frames per block.
    void BlockDone(uint32_t, uint32_t frames) override {
        for (OutputFile& f : r_.files) {
            const size_t channels = f.channels.size();
            f.interleaved.assign(frames * channels, 0.0f);
            for (size_t c = 0; c < channels; ++c) {
                const auto [samples, count] = f.block[c];
                // An output may show fewer samples than the block has frames. The rest keeps the
                // zeros from assign, so the channels stay aligned.
                const size_t present = std::min<size_t>(frames, count);
                for (size_t i = 0; i < present; ++i) f.interleaved[i * channels + c] = samples[i];
            }
            f.writer->Write(f.interleaved.data(), frames);
        }
    }

    const Levels& levels() const { return levels_; }
    const FileNotes& file_notes() const { return file_notes_; }
    // In the engine's instance order, each instance's outputs by index.
    std::vector<TrackRecorder*> tracks() const {
        std::vector<TrackRecorder*> out;
        for (const auto& [key, track] : tracks_) out.push_back(track.get());
        return out;
    }

private:
    Resolved& r_;
    const Engine* engine_;
    CallbackLogFile* log_;
    std::map<std::pair<size_t, int32_t>, std::vector<std::pair<size_t, size_t>>> channel_of_;
    Levels levels_;
    std::map<std::pair<size_t, int32_t>, std::unique_ptr<TrackRecorder>> tracks_;
    FileNotes file_notes_;
};

}  // namespace

// Binds the options by reference, so s must stay alive until the command line has been parsed.
// Rate and block size stay unset when not given, which lets Resolve fall back to the patch.
void AddRunOptions(CLI::App& cmd, SessionOptions& s) {
    cmd.add_option("--rate", s.sample_rate, "Sample rate in Hz (default: the first input file's, else 48000)")
        ->type_name("HZ");
    cmd.add_option("--block", s.block_size, "Block size in samples (default 1024)")->type_name("SAMPLES");
    cmd.add_option("--length", s.length, "2.5s, 250ms or samples (default: the longest input file, else 10s)")
        ->type_name("LENGTH");
    cmd.add_option("--tail", s.tail, "Add TIME after the length, given or default, so echoes ring out (--length 10s"
                                     " --tail 2s runs 12s)")
        ->type_name("TIME");
    cmd.add_option("--format", s.format,
                   "Output sample format: pcm16, pcm24, pcm32, float, double"
                   " (default: float, else the type's widest PCM)")
        ->type_name("FORMAT");
    cmd.add_option("--log", s.log_path, "Write the callback log (statuses, sleeps, process switches, events) to FILE")
        ->type_name("FILE");
    cmd.add_option("--log-format", s.log_format, "text (default) or json (one object per line)")->type_name("FORMAT");
    cmd.add_flag("--log-all", s.log_all, "Log the clock, buffer and pin-count queries too");
    cmd.add_option("--picture", s.picture_path,
                   std::string("Draw every output over time into a PNG (audio with a spectrogram)") +
                       (NoPicturesReason() != nullptr ? "; not in this build" : ""))
        ->type_name("FILE");
    AddCommonOptions(cmd, s.common);
}

// Checks and preparation come first, then the run, then the commits and the report. An exception
// before the commits leaves this function without committing anything.
void RunSession(const Patch& patch, const SessionOptions& o) {
    if (o.log_format != "text" && o.log_format != "json") {
        throw UsageError("--log-format: " + Quoted(o.log_format) + " is neither text nor json");
    }
    Resolved r = Resolve(patch, o);
    std::unique_ptr<CallbackLogFile> log;
    if (!o.log_path.empty()) {
        // The longest instance name: "osc" and "reverb" give a width of 6.
        size_t width = 0;
        for (const InstanceEntry& i : patch.instances) width = std::max(width, i.name.size());
        log = std::make_unique<CallbackLogFile>(o.log_path, o.log_format == "json", o.log_all, width);
    }
    // A build without the picture libraries runs all the rest.
    std::string picture = o.picture_path;
    if (!picture.empty() && NoPicturesReason() != nullptr) {
        if (!o.common.quiet) {
            std::cerr << "qvhost: note: " << Quoted(picture) << " not drawn: " << NoPicturesReason() << "\n";
        }
        // An empty name switches the picture off from here on: no tracks are recorded, nothing is
        // drawn and no line is reported.
        picture.clear();
    }
    if (!picture.empty()) {
        const std::filesystem::path folder = std::filesystem::path(picture).parent_path();
        std::error_code error;
        // Checked ahead of the run, so a long render does not end in a missing folder. A plain
        // file name has no parent path and passes.
        if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
            throw UsageError("--picture: cannot write " + Quoted(picture) + ": folder " +
                             Quoted(folder.string()) + " does not exist");
        }
    }
    if (!o.common.quiet) {
        // Must come before the Engine is built, which takes the nodes away.
        for (const NodeSetup& node : r.nodes) {
            for (const qvhost::PinChange& change : node.changes) {
                // The last sample is r.length - 1, so a change at r.length itself is already too
                // late. It is noted and does not stop the run.
                if (change.clock >= r.length) {
                    std::cerr << "qvhost: note: a change of " << node.name << " at sample " << change.clock
                              << " falls after the end (" << r.length << " samples)\n";
                }
            }
        }
    }

    const auto started = std::chrono::steady_clock::now();
    // r.nodes is moved from here and must not be read again; instance names come from the engine
    // after this.
    Engine engine(std::move(r.nodes), r.wires, static_cast<float>(r.sample_rate), r.block_size);
    Collector collector(r, &engine, log.get(), !picture.empty());
    {
        // The inner scope destroys the bar before the notes and the summary are printed, so they
        // start on a cleared line.
        Progress progress(r.length, r.sample_rate, !o.common.quiet);
        engine.Run(r.length, collector, [&](uint32_t done) { progress.Update(done); });
    }
    engine.Close();
    // Taken after Close, so the time covers building, running and closing the engine, but not
    // writing the picture.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!o.common.quiet) {
        for (const std::string& note : collector.file_notes().notes()) std::cerr << note << "\n";
    }

    // Reached when the whole run has succeeded; audio files are committed first, then the log.
    for (OutputFile& f : r.files) f.writer->Commit();
    if (log) log->Commit();
    if (!picture.empty()) {
        WritePicture(picture, o.picture_heading.empty() ? patch.origin : o.picture_heading, collector.tracks(),
                     r.sample_rate);
    }
    // Quiet drops the report alone, as the files have been committed by this point.
    if (o.common.quiet) return;
    PrintSummary(std::cout, engine, collector.levels(), r.length, r.sample_rate, wall);
    for (const OutputFile& f : r.files) {
        std::cout << "wrote " << f.path << " (" << f.channels.size() << " channel" << (f.channels.size() == 1 ? "" : "s")
                  << ", " << f.writer->format() << ")\n";
    }
    if (log) std::cout << "wrote " << o.log_path << " (callback log)\n";
    if (!picture.empty()) std::cout << "wrote " << picture << " (picture)\n";
}

}  // namespace qvcli
