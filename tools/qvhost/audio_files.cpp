#include "audio_files.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli_platform.h"
#include "errors.h"
#include "text_util.h"

namespace qvcli {

namespace {

struct Subtype {
    const char* name;
    int format;
};
constexpr Subtype kSubtypes[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
};

int SubtypeFor(const std::string& name) {
    for (const Subtype& s : kSubtypes) {
        if (Lower(name) == s.name) return s.format;
    }
    throw UsageError("unknown sample format " + Quoted(name) + " (" + Join(SampleFormatNames(), ", ") + ")");
}

// The container libsndfile keeps for this extension.
int MajorFor(const std::string& path) {
    std::string ext = Lower(std::filesystem::path(path).extension().string());
    if (!ext.empty()) ext.erase(0, 1);
    if (ext == "aif") ext = "aiff";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    std::vector<std::string> known;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension == nullptr) continue;
        if (ext == info.extension) return info.format;
        known.push_back(info.extension);
    }
    throw UsageError("cannot write " + Quoted(path) + ": unknown audio file type " + Quoted(ext) +
                     " (known: " + Join(known, ", ") + ")");
}

void CloseQuietly(SNDFILE* file) {
    if (file != nullptr) sf_close(file);
}

}  // namespace

int AudioFileRate(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    sf_close(file);
    return info.channels > 0 && info.samplerate > 0 ? info.samplerate : 0;
}

AudioChannel ReadChannel(const std::string& path, int channel) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw UsageError("cannot read " + Quoted(path) + ": " + sf_strerror(nullptr));
    std::unique_ptr<SNDFILE, void (*)(SNDFILE*)> closer(file, CloseQuietly);
    if (info.channels <= 0 || info.samplerate <= 0) throw UsageError(Quoted(path) + " holds no audio");
    if (channel < 1 || channel > info.channels) {
        throw UsageError(Quoted(path) + " has " + std::to_string(info.channels) + " channel" +
                         (info.channels == 1 ? "" : "s") + "; there is no channel " + std::to_string(channel));
    }
    if (info.frames > static_cast<sf_count_t>(UINT32_MAX)) throw UsageError(Quoted(path) + " is longer than 2^32 frames");
    AudioChannel out;
    out.sample_rate = info.samplerate;
    out.channels = info.channels;
    out.samples.reserve(info.frames > 0 ? static_cast<size_t>(info.frames) : 0);
    constexpr sf_count_t kChunk = 4096;
    std::vector<float> chunk(static_cast<size_t>(kChunk) * static_cast<size_t>(info.channels));
    while (true) {
        const sf_count_t got = sf_readf_float(file, chunk.data(), kChunk);
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) out.samples.push_back(chunk[f * info.channels + (channel - 1)]);
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) throw UsageError("cannot read " + Quoted(path) + ": " + sf_strerror(file));
    return out;
}

std::vector<std::string> SampleFormatNames() {
    std::vector<std::string> names;
    for (const Subtype& s : kSubtypes) names.push_back(s.name);
    return names;
}

std::string TempPathFor(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name =
        "." + p.filename().string() + ".qvhost-" + std::to_string(platform::ProcessId()) + ".part";
    return (p.parent_path() / name).string();
}

void CommitTemp(const std::string& temp_path, const std::string& path) {
    std::string why;
    if (!platform::RenameReplacing(temp_path, path, &why)) {
        std::remove(temp_path.c_str());
        throw RunFailure("cannot write " + Quoted(path) + ": " + why);
    }
}

// Frames gathered before a write: fewer, larger writes.
constexpr size_t kGatheredFrames = 32768;

struct AudioWriter::File {
    SNDFILE* handle = nullptr;
};

AudioWriter::AudioWriter(const std::string& path, int channels, int sample_rate, const std::string& format)
    : path_(path), temp_path_(TempPathFor(path)), channels_(channels), file_(std::make_unique<File>()) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = MajorFor(path) | SubtypeFor(format);
    if (sf_format_check(&info) == 0) {
        throw UsageError("cannot write " + Quoted(path) + " as " + format + " with " + std::to_string(channels) +
                         " channel(s): the file type does not hold that (try --format pcm16 or pcm24)");
    }
    file_->handle = sf_open(temp_path_.c_str(), SFM_WRITE, &info);
    if (file_->handle == nullptr) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code error;
        const std::string why = !folder.empty() && !std::filesystem::is_directory(folder, error)
                                    ? "folder " + Quoted(folder.string()) + " does not exist"
                                    : std::string(sf_strerror(nullptr));
        throw UsageError("cannot write " + Quoted(path) + ": " + why);
    }
    // PCM clips rather than wraps; float data is written as it is.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) {
        sf_command(file_->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
}

AudioWriter::~AudioWriter() {
    if (file_->handle != nullptr) {
        sf_close(file_->handle);
        std::remove(temp_path_.c_str());
    }
}

void AudioWriter::Write(const float* interleaved, size_t frames) {
    pending_.insert(pending_.end(), interleaved, interleaved + frames * static_cast<size_t>(channels_));
    if (pending_.size() >= kGatheredFrames * static_cast<size_t>(channels_)) Flush();
}

void AudioWriter::Flush() {
    const sf_count_t n = static_cast<sf_count_t>(pending_.size() / static_cast<size_t>(channels_));
    if (n > 0 && sf_writef_float(file_->handle, pending_.data(), n) != n) {
        throw RunFailure("cannot write " + Quoted(path_) + ": " + sf_strerror(file_->handle));
    }
    pending_.clear();
}

void AudioWriter::Commit() {
    Flush();
    const int closed = sf_close(file_->handle);
    file_->handle = nullptr;
    if (closed != 0) {
        std::remove(temp_path_.c_str());
        throw RunFailure("cannot write " + Quoted(path_) + ": " + sf_error_number(closed));
    }
    CommitTemp(temp_path_, path_);
}

TextWriter::TextWriter(const std::string& path) : path_(path), temp_path_(TempPathFor(path)) {
    file_ = std::fopen(temp_path_.c_str(), "wb");
    if (file_ == nullptr) throw UsageError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
}

TextWriter::~TextWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
        std::remove(temp_path_.c_str());
    }
}

void TextWriter::Write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        throw RunFailure("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
    }
}

void TextWriter::Commit() {
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
        std::remove(temp_path_.c_str());
        throw RunFailure("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
    }
    CommitTemp(temp_path_, path_);
}

}  // namespace qvcli
