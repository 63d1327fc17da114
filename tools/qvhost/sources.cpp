/*
 * Turns the text of a SOURCE into something the engine can pull samples from. The text is tried as
 * a constant first, then as a generator, and last as a file, and both public lookups keep that
 * order so that they agree on what a text means. Generators check their arguments up front and
 * become small functions of the sample clock, with no state carried from block to block. A file is
 * read into memory whole and then copied out block by block.
 */
#include "sources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio_files.h"
#include "errors.h"
#include "pin_values.h"
#include "sine.h"
#include "text_util.h"

namespace qvcli {

// The defaults quoted here are repeated as numbers in Generator, in sample units (5V is 0.5f, 10V
// is 1.0f), so a change to one needs the other.
const char* const kSourceHelp = R"(SOURCE (for --in; files and generators stream, constants are static):
  FILE[:CH]                   audio file (WAV, AIFF, FLAC, ...), channel CH counted from 1
                              (default 1); silence after its end
  5V  -250mV  0.5             constant: volts, or sample units (1.0 = 10 V)
  sine:FREQ[:AMP]             sine, peak AMP (default 5V)
  pulse:FREQ[:WIDTH[:AMP]]    0 or AMP (default 10V), high for WIDTH of each cycle (0..1, default 0.5)
  ramp:FREQ[:AMP]             rising ramp from 0 to AMP (default 10V) once a cycle
  noise[:AMP[:SEED]]          white noise from -AMP to AMP (default 5V), SEED a whole number
  impulse[:AT[:AMP]]          AMP (default 10V) for the one sample at time AT (default 0), else 0
  notes:F1,F2,...:RATE[:AMP]  a phrase: sine notes F1, F2, ... in turn, RATE notes a second,
                              each with a quick rise and a decay, peak AMP (default 5V)
FREQ and RATE: 440, 440Hz, 2kHz, 0.5Hz.  AMP: 5V, 250mV or sample units.)";

namespace {

// Arguments of a generator after its name, which starts its messages.
struct Arguments {
    std::string what;
    std::vector<std::string> items;
    size_t Count() const { return items.size(); }
    // A blank item counts as absent and takes its default, though Count still includes it: with
    // items "440", " ", "5V" a pulse keeps width 0.5 and gets amplitude 5V.
    bool Has(size_t i) const { return i < items.size() && !Trim(items[i]).empty(); }
    float Amplitude(size_t i, float fallback) const {
        if (!Has(i)) return fallback;
        float v = 0.0f;
        if (!ParseConstant(items[i], &v)) throw UsageError(what + ": amplitude " + Quoted(items[i]) + " is not 5V, 250mV or a number");
        return v;
    }
    double Frequency(size_t i) const {
        if (!Has(i)) throw UsageError(what + ": a frequency is missing");
        return ParseFrequency(items[i], what);
    }
};

// A generator as a source that fills whole stretches of a block.
template <typename PerSample>
qvhost::Source Stream(PerSample sample) {
    return qvhost::Source::Blocks([sample](uint32_t first, uint32_t count, float* out) {
        for (uint32_t i = 0; i < count; ++i) out[i] = sample(first + i);
    });
}

// Phase in cycles, kept exact for long runs by working in double.
double Cycles(double hz, uint32_t clock, double rate) {
    // Worked out from the clock each time instead of by adding a step per sample, so rounding
    // errors do not pile up. 440 Hz at rate 48000 and clock 150 gives 1.375 cycles, so phase
    // 0.375.
    const double c = hz * static_cast<double>(clock) / rate;
    return c - std::floor(c);
}

// The SplitMix64 mixing step. Each operation can be undone, so different inputs always give
// different outputs.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Bad arguments throw here, before anything plays. The returned functions capture by value because
// they outlive this call and its arguments.
qvhost::Source Generator(const std::string& name, const Arguments& a, double rate) {
    const auto at_most = [&](size_t n) {
        if (a.Count() > n) throw UsageError(name + " takes at most " + std::to_string(n) + " arguments");
    };
    if (name == "sine") {
        at_most(2);
        const double hz = a.Frequency(0);
        const double amp = a.Amplitude(1, 0.5f);
        return Stream([=](uint32_t c) { return static_cast<float>(amp * SineOfCycles(Cycles(hz, c, rate))); });
    }
    if (name == "pulse") {
        at_most(3);
        const double hz = a.Frequency(0);
        const double width = a.Has(1) ? ParseNumber(a.items[1], "pulse width") : 0.5;
        // Written as a negated range test so that NaN is refused too. The default passes, so
        // items[1] exists whenever the message is built.
        if (!(width >= 0.0 && width <= 1.0)) throw UsageError("pulse width " + Quoted(a.items[1]) + " is not within 0..1");
        const float amp = a.Amplitude(2, 1.0f);
        return Stream([=](uint32_t c) { return Cycles(hz, c, rate) < width ? amp : 0.0f; });
    }
    if (name == "ramp") {
        at_most(2);
        const double hz = a.Frequency(0);
        const double amp = a.Amplitude(1, 1.0f);
        // At a quarter of the sample rate and the default amplitude this gives 0, 2.5 V, 5 V, 7.5
        // V, then 0 again.
        return Stream([=](uint32_t c) { return static_cast<float>(amp * Cycles(hz, c, rate)); });
    }
    if (name == "noise") {
        at_most(2);
        const double amp = a.Amplitude(0, 0.5f);
        const double seed = a.Has(1) ? ParseNumber(a.items[1], "noise seed") : 1.0;
        // Up to 1e15 a double holds every whole number exactly, so the cast below keeps the seed
        // as written.
        if (seed != std::floor(seed) || seed < 0.0 || seed > 1e15) throw UsageError("noise seed " + Quoted(a.items[1]) + " is not a whole number");
        // The seed is mixed before it meets the clock; XORed in raw, nearby seeds would yield the
        // same values in a different order.
        const uint64_t key = Mix(static_cast<uint64_t>(seed));
        return Stream([=](uint32_t c) {
            // The top 53 bits fit a double exactly, and scaling by 2^-53 keeps the result below 1.
            // Hashing the clock makes a sample independent of how the run is cut into blocks.
            const double unit = static_cast<double>(Mix(key ^ c) >> 11) * 0x1.0p-53;  // [0, 1)
            return static_cast<float>(amp * (2.0 * unit - 1.0));
        });
    }
    if (name == "impulse") {
        at_most(2);
        const uint32_t at = a.Has(0) ? ParseTime(a.items[0], rate, "impulse time") : 0;
        const float amp = a.Amplitude(1, 1.0f);
        return Stream([=](uint32_t c) { return c == at ? amp : 0.0f; });
    }
    if (name == "notes") {
        at_most(3);
        if (!a.Has(0)) throw UsageError("notes needs a list of frequencies");
        std::vector<double> notes;
        for (const std::string& f : Split(a.items[0], ',')) notes.push_back(ParseFrequency(f, a.what));
        const double per_second = a.Frequency(1);
        // The rate is a divisor below, so zero must not get through; NaN fails this test as well.
        if (!(per_second > 0.0)) throw UsageError("notes needs a rate above 0");
        const double amp = a.Amplitude(2, 0.5f);
        // The rise takes 5 ms, or a quarter of the note when that is shorter: at 100 notes a
        // second it is 2.5 ms.
        const double attack = std::min(0.005, 0.25 / per_second);
        return Stream([=](uint32_t c) {
            const double t = static_cast<double>(c) / rate;
            const double n = std::floor(t * per_second);
            // With 4 notes a second, t = 0.625 gives n = 2, 0.125 s into the note, left = 0.5 and,
            // the rise being over, an envelope of 0.25.
            const double into = t - n / per_second;              // seconds into the note
            const double left = 1.0 - into * per_second;         // 1 → 0 over the note
            const double envelope = std::min(1.0, into / attack) * left * left;
            // The note number wraps round the list, so the phrase repeats: with three notes, n = 3
            // plays the first again.
            const double hz = notes[static_cast<size_t>(std::fmod(n, static_cast<double>(notes.size())))];
            // Phase counts from the start of the note, so each one begins at zero, where the
            // envelope is zero too.
            return static_cast<float>(amp * envelope * SineOfCycles(hz * into));
        });
    }
    throw UsageError("unknown generator " + Quoted(name));
}

const std::vector<std::string>& GeneratorNames() {
    // Each name needs its branch in Generator, and a branch whose name is not listed here is never
    // reached, since ParseSource asks IsGenerator first.
    static const std::vector<std::string> names = {"sine", "pulse", "ramp", "noise", "impulse", "notes"};
    return names;
}

// The file a SOURCE names and its channel: "take.wav:2" is channel 2 of
// take.wav unless a file of the whole name exists.
struct FileChannel {
    std::string name;  // as written
    std::string path;  // resolved
    int channel = 1;
};

FileChannel SplitChannel(const std::string& text, const std::string& base_dir) {
    FileChannel out{text, ResolvePath(text, base_dir), 1};
    std::error_code error;
    const auto colon = text.rfind(':');
    // Only digits after the last colon count as a channel; otherwise the whole text stays the file
    // name. The error argument keeps exists from throwing, and a failed lookup counts as no such
    // file.
    if (!std::filesystem::exists(out.path, error) && colon != std::string::npos && colon + 1 < text.size() &&
        text.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        out.name = text.substr(0, colon);
        out.path = ResolvePath(out.name, base_dir);
        out.channel = std::atoi(text.c_str() + colon + 1);
    }
    return out;
}

// A generator's name in front, unless a file of the whole name exists.
bool IsGenerator(const std::string& text, const std::string& base_dir) {
    const std::string name = Lower(Trim(Split(text, ':').front()));
    const std::vector<std::string>& names = GeneratorNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
    std::error_code error;
    return !std::filesystem::exists(ResolvePath(text, base_dir), error);
}

ParsedSource FileSource(const std::string& text, const std::string& base_dir) {
    const FileChannel file = SplitChannel(text, base_dir);
    std::error_code error;
    if (!std::filesystem::exists(file.path, error)) {
        throw UsageError(Quoted(file.name) + " is neither a file, a constant (5V, 0.5) nor a generator (" +
                         Join(GeneratorNames(), ", ") + ")");
    }
    AudioChannel audio = ReadChannel(file.path, file.channel);
    ParsedSource out;
    out.file = file.path;
    // Taken before the samples are moved out below, while the vector still has its size.
    out.file_frames = static_cast<uint32_t>(audio.samples.size());
    out.file_rate = audio.sample_rate;
    out.source = FileSamples(std::make_shared<const std::vector<float>>(std::move(audio.samples)));
    return out;
}

}  // namespace

qvhost::Source FileSamples(std::shared_ptr<const std::vector<float>> samples) {
    // real-time path of every file input
    return qvhost::Source::Blocks([samples](uint32_t first, uint32_t count, float* to) {
        // The captured shared pointer keeps the samples alive as long as the source, without a
        // copy.
        const float* data = samples->data();
        const size_t size = samples->size();
        // With 1000 samples, first = 960 and count = 64, 40 are copied and 24 zeroed. Testing
        // first against size keeps the unsigned subtraction from wrapping.
        const size_t present = first < size ? std::min<size_t>(count, size - first) : 0;
        if (present > 0) std::copy(data + first, data + first + present, to);
        std::fill(to + present, to + count, 0.0f);  // silence after the end
        // A long file lies in main memory: ask for the next stretch now, so
        // it arrives while the modules run instead of stalling this copy.
        constexpr size_t kLine = 64 / sizeof(float);
        // Widened to size_t before adding, so the sum cannot wrap at 32 bits; the end of the data
        // caps it.
        const size_t ahead = std::min<size_t>(size, size_t{first} + 2 * size_t{count});
        // One request per 64 bytes, or 16 samples. It is only a hint for reading and does not
        // change the output.
        for (size_t i = size_t{first} + count; i < ahead; i += kLine) __builtin_prefetch(data + i, 0, 2);
    });
}

ParsedSource ParseSource(const std::string& text, double sample_rate, const std::string& base_dir) {
    ParsedSource out;
    float value = 0.0f;
    if (ParseConstant(text, &value)) {
        out.source = qvhost::Source::Constant(value);
        out.constant = true;
        return out;
    }
    if (IsGenerator(text, base_dir)) {
        const std::vector<std::string> parts = Split(text, ':');
        Arguments a;
        a.what = Lower(Trim(parts.front()));
        a.items.assign(parts.begin() + 1, parts.end());
        out.source = Generator(a.what, a, sample_rate);
        return out;
    }
    // The sample rate is not passed on: samples stay at the file's own rate, which is reported in
    // file_rate.
    return FileSource(text, base_dir);
}

int SourceFileRate(const std::string& text, const std::string& base_dir) {
    float value = 0.0f;
    // Same tests as in ParseSource, so a rate is looked up only for text that would be read as a
    // file.
    if (ParseConstant(text, &value) || IsGenerator(text, base_dir)) return 0;
    return AudioFileRate(SplitChannel(text, base_dir).path);
}

}  // namespace qvcli
