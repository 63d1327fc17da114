/*
 * Reads one channel of an audio file into memory, and writes audio and text outputs so that the
 * final path appears only after a successful Commit. A writer turns the extension into a
 * container, checks the sample format against it, and then works on a temporary path beside the
 * target. Samples collect in memory until Flush passes them to libsndfile, and Commit flushes,
 * closes, adjusts the header and renames, in that order. An open handle is the sign of an
 * uncommitted writer, and the destructors use it to decide whether to clean up. Bad arguments and
 * unusable paths raise UsageError, while failures during output raise RunFailure.
 */
#include "audio_files.h"

#include <sndfile.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli_platform.h"
#include "errors.h"
#include "text_util.h"

namespace qvcli {

namespace {

// The names are lower case because SubtypeFor lowers its input before comparing. The table also
// sets the order in which error messages list the formats.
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

// Asks libsndfile rather than keeping a table of its own. Channels and rate belong to the
// question, since a container can hold a sample format at one channel count or rate and refuse it
// at another.
bool Holds(int major, int subtype, int channels, int sample_rate) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = major | subtype;
    return sf_format_check(&info) != 0;
}

// The sample formats a file type holds with this many channels.
std::vector<std::string> HeldFormats(int major, int channels, int sample_rate) {
    std::vector<std::string> held;
    for (const Subtype& s : kSubtypes) {
        if (Holds(major, s.format, channels, sample_rate)) held.push_back(s.name);
    }
    return held;
}

// Without --format: float where the type holds it, else its widest PCM.
std::string DefaultFormat(int major, int channels, int sample_rate) {
    // The order is the preference, and the first format that fits wins. FLAC, for example, holds
    // neither float nor 32-bit PCM, so it ends up with pcm24.
    for (const char* name : {"float", "pcm32", "pcm24", "pcm16"}) {
        if (Holds(major, SubtypeFor(name), channels, sample_rate)) return name;
    }
    return "";
}

// The container libsndfile keeps for this extension.
int MajorFor(const std::string& path) {
    std::string ext = Lower(std::filesystem::path(path).extension().string());
    // extension() includes the dot, so "Take.WAV" becomes ".wav" and then "wav". A path without an
    // extension stays empty and ends in the error below.
    if (!ext.empty()) ext.erase(0, 1);
    if (ext == "aif") ext = "aiff";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    std::vector<std::string> known;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The format field goes in as an index into libsndfile's list of containers and comes back
        // as the container's format code.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension == nullptr) continue;
        // Sound Designer II keeps its header in a second file beside the
        // first, which a file written under a temporary name and renamed
        // would lose.
        if (ext == info.extension && info.format == SF_FORMAT_SD2) {
            throw UsageError("cannot write " + Quoted(path) + ": qvhost does not write SD2 files, whose header lives "
                             "in a second file (try .aiff or .wav)");
        }
        if (ext == info.extension) return info.format;
        known.push_back(info.extension);
    }
    throw UsageError("cannot write " + Quoted(path) + ": unknown audio file type " + Quoted(ext) +
                     " (known: " + Join(known, ", ") + ")");
}

void CloseQuietly(SNDFILE* file) {
    if (file != nullptr) sf_close(file);
}

uint32_t LittleEndian32(const unsigned char* bytes) {
    // Each byte is widened to 32 bits before its shift, so a high top byte cannot spill into the
    // sign bit of an int. The bytes 00 01 00 00 give 256 on a host of either byte order.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// libsndfile dates the PEAK chunk of a float RF64 file and, unlike for WAV
// and AIFF, offers no command to leave it out, so the date in the finished
// file's header is set to 0. The chunks before the data are walked; a file
// whose header is not as expected is left as it is.
bool ClearRf64PeakDate(const std::string& path) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::array<unsigned char, 512> header{};
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    const size_t got = static_cast<size_t>(file.gcount());
    if (got < 12 || std::memcmp(header.data(), "RF64", 4) != 0) return true;
    // A file shorter than the 512-byte buffer leaves the stream at end of file with its fail bit
    // set, and seekp would then do nothing.
    file.clear();
    // The first 12 bytes are the RF64 id, a size field and the WAVE id; the chunks follow. A chunk
    // is looked at only when its 8-byte id and size lie within the bytes read.
    for (size_t at = 12; at + 8 <= got;) {
        const uint32_t size = LittleEndian32(header.data() + at + 4);
        if (std::memcmp(header.data() + at, "data", 4) == 0) return true;
        if (std::memcmp(header.data() + at, "PEAK", 4) == 0 && size >= 8) {
            const char zero[4] = {};
            file.seekp(static_cast<std::streamoff>(at + 12));  // id, size, version, then the date
            file.write(zero, sizeof zero);
            return static_cast<bool>(file.flush());
        }
        // Chunks are padded to an even length and the pad byte is not counted in the size: a chunk
        // of size 5 takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return true;
}

}  // namespace

int AudioFileRate(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Failure to open is an answer here, not an error, so callers can use this to test whether a
    // file is audio.
    if (file == nullptr) return 0;
    sf_close(file);
    return info.channels > 0 && info.samplerate > 0 ? info.samplerate : 0;
}

AudioChannel ReadChannel(const std::string& path, int channel) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason for the last failed open.
    if (file == nullptr) throw UsageError("cannot read " + Quoted(path) + ": " + sf_strerror(nullptr));
    // Closes the file on every way out, including the throws below.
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
    // The frame count comes from the header and only sizes the reservation; the loop below reads
    // until libsndfile has no more. The test keeps a negative count from turning into a huge size.
    out.samples.reserve(info.frames > 0 ? static_cast<size_t>(info.frames) : 0);
    constexpr sf_count_t kChunk = 4096;
    std::vector<float> chunk(static_cast<size_t>(kChunk) * static_cast<size_t>(info.channels));
    while (true) {
        const sf_count_t got = sf_readf_float(file, chunk.data(), kChunk);
        if (got <= 0) break;
        // Frames are interleaved and `channel` counts from 1: for channel 2 of a stereo file,
        // frame 3 is at 3 * 2 + 1 = 7.
        for (sf_count_t f = 0; f < got; ++f) out.samples.push_back(chunk[f * info.channels + (channel - 1)]);
    }
    // The loop stops in the same way at the end of the file and at a read error. This check tells
    // them apart, so a damaged file does not pass as a shorter one.
    if (sf_error(file) != SF_ERR_NO_ERROR) throw UsageError("cannot read " + Quoted(path) + ": " + sf_strerror(file));
    return out;
}

std::vector<std::string> SampleFormatNames() {
    std::vector<std::string> names;
    for (const Subtype& s : kSubtypes) names.push_back(s.name);
    return names;
}

// "out/a.wav" in process 123 becomes "out/.a.wav.qvhost-123.part". Staying in the target's folder
// keeps the later rename within one file system. Within one process the same path gives the same
// name, so two writers for one path would collide.
std::string TempPathFor(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name =
        "." + p.filename().string() + ".qvhost-" + std::to_string(platform::ProcessId()) + ".part";
    return (p.parent_path() / name).string();
}

// Takes over the temporary file: after a failed rename it is deleted before the throw. The caller
// must have closed it first.
void CommitTemp(const std::string& temp_path, const std::string& path) {
    std::string why;
    if (!platform::RenameReplacing(temp_path, path, &why)) {
        std::remove(temp_path.c_str());
        throw RunFailure("cannot write " + Quoted(path) + ": " + why);
    }
}

// Frames gathered before a write: fewer, larger writes.
constexpr size_t kGatheredFrames = 32768;

// Defined here so that the header needs no sndfile.h. The destructor has to stay in this file too,
// because unique_ptr needs the complete type to delete it.
struct AudioWriter::File {
    SNDFILE* handle = nullptr;
};

// All checks on type, format and folder come before anything is created, so their throws leave
// nothing on disk. A throwing constructor gets no destructor call, hence the explicit removal of
// the folder when sf_open fails.
AudioWriter::AudioWriter(const std::string& path, int channels, int sample_rate, const std::string& format)
    : path_(path), temp_folder_(TempPathFor(path)), channels_(channels), file_(std::make_unique<File>()) {
    const int major = MajorFor(path);
    const std::string channel_words = std::to_string(channels) + " channel" + (channels == 1 ? "" : "s");
    const std::vector<std::string> held = HeldFormats(major, channels, sample_rate);
    if (held.empty()) {
        throw UsageError("cannot write " + Quoted(path) + " with " + channel_words + ": the file type holds none of " +
                         Join(SampleFormatNames(), ", "));
    }
    format_ = format.empty() ? DefaultFormat(major, channels, sample_rate) : Lower(format);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = major | SubtypeFor(format_);
    // Catches a format that is known but not held by this container, such as float for .flac; a
    // name outside the table has already thrown in SubtypeFor.
    if (sf_format_check(&info) == 0) {
        throw UsageError("cannot write " + Quoted(path) + " as " + format_ + " with " + channel_words +
                         ": the file type holds " + Join(held, ", "));
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        throw UsageError("cannot write " + Quoted(path) + ": folder " + Quoted(folder.string()) + " does not exist");
    }
    // The file is made under its own name in a folder of its own, so a type
    // that records the file's name (IFF) records the name it will have.
    std::filesystem::create_directory(temp_folder_, error);
    if (error) throw UsageError("cannot write " + Quoted(path) + ": " + error.message());
    temp_path_ = (std::filesystem::path(temp_folder_) / std::filesystem::path(path).filename()).string();
    file_->handle = sf_open(temp_path_.c_str(), SFM_WRITE, &info);
    if (file_->handle == nullptr) {
        const std::string why = sf_strerror(nullptr);
        std::filesystem::remove(temp_folder_, error);
        throw UsageError("cannot write " + Quoted(path) + ": " + why);
    }
    // libsndfile dates the PEAK chunk it adds to float files; without it
    // the same render writes the same bytes.
    sf_command(file_->handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // PCM clips rather than wraps; float data is written as it is.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) {
        sf_command(file_->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
}

// A handle still open means Commit did not get as far as closing, so the partial file is discarded
// and pending frames are dropped. The order matters: Windows does not delete an open file, and the
// folder can only be removed once empty.
AudioWriter::~AudioWriter() {
    if (file_->handle != nullptr) {
        sf_close(file_->handle);
        std::remove(temp_path_.c_str());
        std::error_code error;
        std::filesystem::remove(temp_folder_, error);
    }
}

void AudioWriter::Write(const float* interleaved, size_t frames) {
    pending_.insert(pending_.end(), interleaved, interleaved + frames * static_cast<size_t>(channels_));
    // The threshold counts floats, not frames: for stereo it is 32768 * 2 = 65536. A large call
    // may go past it, and Flush then writes everything gathered.
    if (pending_.size() >= kGatheredFrames * static_cast<size_t>(channels_)) Flush();
}

void AudioWriter::Flush() {
    const sf_count_t n = static_cast<sf_count_t>(pending_.size() / static_cast<size_t>(channels_));
    // Fewer frames written than asked for, as on a full disk, counts as failure.
    if (n > 0 && sf_writef_float(file_->handle, pending_.data(), n) != n) {
        throw RunFailure("cannot write " + Quoted(path_) + ": " + sf_strerror(file_->handle));
    }
    pending_.clear();
}

// Call once, after the last Write, since the handle is gone afterwards.
void AudioWriter::Commit() {
    Flush();
    const int closed = sf_close(file_->handle);
    // Cleared whatever sf_close returned, so the destructor does not close the handle a second
    // time.
    file_->handle = nullptr;
    std::error_code error;
    if (closed == 0 && !ClearRf64PeakDate(temp_path_)) {
        std::remove(temp_path_.c_str());
        std::filesystem::remove(temp_folder_, error);
        throw RunFailure("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
    }
    if (closed != 0) {
        std::remove(temp_path_.c_str());
        std::filesystem::remove(temp_folder_, error);
        throw RunFailure("cannot write " + Quoted(path_) + ": " + sf_error_number(closed));
    }
    try {
        // CommitTemp deletes the file when it fails, but knows nothing of the folder around it,
        // which is removed here before the exception goes on.
        CommitTemp(temp_path_, path_);
    } catch (const RunFailure&) {
        std::filesystem::remove(temp_folder_, error);
        throw;
    }
    // Comes after the rename, which moves the file out and leaves the folder empty; remove does
    // not delete a folder with contents.
    std::filesystem::remove(temp_folder_, error);
}

TextWriter::TextWriter(const std::string& path) : path_(path), temp_path_(TempPathFor(path)) {
    // Binary mode keeps "\n" as one byte on Windows too.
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
    // fwrite may only have filled the stdio buffer, so a full disk can first show up when fclose
    // writes the rest.
    if (closed != 0) {
        std::remove(temp_path_.c_str());
        throw RunFailure("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
    }
    CommitTemp(temp_path_, path_);
}

}  // namespace qvcli
