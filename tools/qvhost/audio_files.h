// Audio files through libsndfile: reading one channel of any file it reads,
// and writing outputs under a temporary name that becomes the final name
// only when the whole render succeeded.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qvcli {

struct AudioChannel {
    std::vector<float> samples;  // 1.0 = full scale = 10 V
    int sample_rate = 0;
    int channels = 0;            // of the file
};

// Channel `channel` (from 1) of the file. UsageError naming the file when it
// cannot be read, is not audio, or has no such channel.
AudioChannel ReadChannel(const std::string& path, int channel);

// The sample rate in the file's header, without reading its samples; 0 when
// it is not an audio file libsndfile reads.
int AudioFileRate(const std::string& path);

// Sample formats for --format: pcm16, pcm24, pcm32, float, double.
std::vector<std::string> SampleFormatNames();

// A file being written. The container follows the extension (wav, aiff,
// flac, … whatever libsndfile knows); the data goes to a temporary file in
// the same folder, renamed to `path` by Commit. Destroyed uncommitted, it
// leaves nothing behind. The same samples make the same bytes: nothing
// that depends on the time or the temporary name is written.
class AudioWriter {
public:
    // `format`: one of SampleFormatNames(), or empty for the type's default
    // (float where it holds float, else its widest PCM). UsageError when the
    // extension, the format or the folder does not work.
    AudioWriter(const std::string& path, int channels, int sample_rate, const std::string& format);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Interleaved frames, gathered into large writes. RunFailure when the
    // disk refuses them.
    void Write(const float* interleaved, size_t frames);
    void Commit();
    const std::string& path() const { return path_; }
    int channels() const { return channels_; }
    const std::string& format() const { return format_; }  // the one written

private:
    struct File;
    std::string path_;
    std::string temp_folder_;  // holds the file under its final name until Commit
    std::string temp_path_;
    std::string format_;
    int channels_ = 0;
    std::unique_ptr<File> file_;
    std::vector<float> pending_;  // interleaved frames not written yet
    void Flush();
};

// The same promise for text files (logs, patches): written to a temporary
// name, renamed by Commit.
class TextWriter {
public:
    explicit TextWriter(const std::string& path);  // UsageError when it cannot be created
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    void Write(const std::string& text);
    void Commit();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temp_path_;
    std::FILE* file_ = nullptr;
};

// A temporary name beside `path` for a file in the making.
std::string TempPathFor(const std::string& path);
// Renames a finished temporary file; RunFailure naming `path` on failure.
void CommitTemp(const std::string& temp_path, const std::string& path);

}  // namespace qvcli
