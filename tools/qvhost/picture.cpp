/*
 * Reduces each signal to fixed-size picture data while it renders, then draws the tracks into one
 * PNG with cairo. Add feeds State::Sample, which updates the waveform extremes and the audio test
 * and passes the sample to Push; Push fills a ring buffer and calls Column whenever a spectrum
 * column has its whole window. WritePicture finishes the tracks first, because the image height
 * depends on which of them get a spectrogram, and then draws them top to bottom. A null FFT plan
 * marks a track without spectrum data, and the code tests for it throughout.
 */
#include "picture.h"

#include <cairo.h>
#include <fftw3.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio_files.h"
#include "errors.h"
#include "text_util.h"

namespace qvcli {

namespace {

constexpr int kWidth = 1400;
constexpr int kLeft = 80;  // room for the axis labels
constexpr int kRight = 20;
// 1300 columns, which is also the time resolution: extremes and spectra are stored per column, not
// per sample.
constexpr int kColumns = kWidth - kLeft - kRight;
constexpr int kHeadingHeight = 36;
constexpr int kLabelHeight = 20;
constexpr int kWaveHeight = 110;
constexpr int kSpectrumHeight = 150;
constexpr int kGap = 14;
constexpr int kAxisHeight = 36;
constexpr int kMaxHeight = 32000;  // cairo's limit is 32767
// At 48 kHz this gives bins 23.4 Hz apart and a window of about 43 ms.
constexpr int kFftSize = 2048;
constexpr double kFloorDb = -110.0;
constexpr double kLowestHz = 20.0;
constexpr double kAverageHz = 5.0;      // the slow average audio crosses
// In sample units this is 0.1 mV; smaller wobbles around the average do not count as crossings.
constexpr float kCrossingMargin = 1e-5f;

}  // namespace

struct TrackRecorder::State {
    std::string title;
    bool volts = true;
    uint64_t length = 0;
    double rate = 48000.0;
    // Counts samples taken, the zeros of Finish included, and so also gives the write position in
    // the ring.
    uint64_t received = 0;
    // Waveform: extremes per pixel column.
    bool any = false;
    float low = 0.0f, high = 0.0f;
    std::vector<float> column_low, column_high;
    std::vector<bool> column_seen;
    // Audio test: crossings of a one-pole average.
    double average = 0.0, pull = 0.0;
    // The side of the average last seen, 1 or -1; 0 until the signal first leaves the margin.
    int side = 0;
    uint64_t crossings = 0;
    // Spectrogram: the last kFftSize samples, and each finished column as
    // shades 0..255 from Nyquist (row 0) down to 20 Hz.
    std::vector<float> ring;
    int next_column = 0;
    std::vector<unsigned char> shades;
    std::vector<std::pair<int, int>> rows;  // bins each row takes the loudest of
    std::vector<float> window;
    double window_sum = 0.0;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;

    // The sample in the middle of column x: with 480000 samples, column 0 is centred on 184 and
    // column 1299 on 479815. The sum is done in 64 bits because length * 2599 can exceed 32.
    uint64_t Centre(int x) const { return length * (2 * static_cast<uint64_t>(x) + 1) / (2 * kColumns); }

    void Sample(float v) {
        const uint64_t i = received;
        // A single NaN would stay in the running average for good, so such samples skip the
        // extremes and the audio test. They still go to Push as zeros, which keeps the time
        // position right.
        if (std::isfinite(v)) {
            const int x = length > 0 ? static_cast<int>(std::min<uint64_t>(kColumns - 1, i * kColumns / length)) : 0;
            // The first sample of a column replaces the initial 0 instead of being compared with
            // it; otherwise a signal between 0.4 and 0.5 would appear to reach down to zero.
            column_low[x] = column_seen[x] ? std::min(column_low[x], v) : v;
            column_high[x] = column_seen[x] ? std::max(column_high[x], v) : v;
            column_seen[x] = true;
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
            average += (v - average) * pull;
            const double d = v - average;
            const int now = d > kCrossingMargin ? 1 : d < -kCrossingMargin ? -1 : 0;
            // Samples inside the margin leave `side` alone, so above, inside, below is one
            // crossing and above, inside, above is none. The first side taken is a start, not a
            // crossing.
            if (now != 0 && now != side) {
                if (side != 0) ++crossings;
                side = now;
            }
        }
        Push(std::isfinite(v) ? v : 0.0f);
    }

    // One more sample into the spectrum window; columns whose window ends
    // here are finished.
    void Push(float v) {
        if (plan != nullptr) ring[received % kFftSize] = v;
        ++received;
        // Column reads the newest kFftSize samples, so it has to run exactly when the ring ends
        // half a window past the centre. This is a loop because in a render shorter than 1300
        // samples several columns share one centre and finish together.
        while (plan != nullptr && next_column < kColumns && Centre(next_column) + kFftSize / 2 <= received) {
            Column(next_column++);
        }
    }

    void Column(int x) {
        for (int k = 0; k < kFftSize; ++k) {
            const uint64_t at = received - kFftSize + k;  // wraps to "before the start" early on
            in[k] = at < received ? ring[at % kFftSize] * window[k] : 0.0f;
        }
        fftwf_execute(plan);
        std::vector<double> db(kFftSize / 2 + 1);
        for (int k = 0; k <= kFftSize / 2; ++k) {
            const double re = out[k][0], im = out[k][1];
            // A sine of amplitude 1 centred on a bin yields half the window's sum there, hence the
            // factor 2 and the division. The lower bound below keeps log10 away from zero.
            const double magnitude = 2.0 * std::sqrt(re * re + im * im) / window_sum;  // a full-scale sine reads 0 dB
            db[k] = 20.0 * std::log10(std::max(magnitude, 1e-12));
        }
        for (int r = 0; r < kSpectrumHeight; ++r) {
            double loudest = kFloorDb;
            // Taking the loudest bin rather than the mean keeps a single thin tone visible in the
            // upper rows, which span many bins.
            for (int k = rows[r].first; k <= rows[r].second; ++k) loudest = std::max(loudest, db[k]);
            // The range from -110 to 0 dB maps to 0..255, so -55 dB gives 127; louder than 0 dB
            // stays at 255.
            shades[static_cast<size_t>(r) * kColumns + x] =
                static_cast<unsigned char>(std::clamp((loudest - kFloorDb) / -kFloorDb, 0.0, 1.0) * 255.0);
        }
    }

    // Zeros after the end finish the last columns' windows.
    void Finish() {
        while (plan != nullptr && next_column < kColumns) Push(0.0f);
    }
};

TrackRecorder::TrackRecorder(std::string title, bool volts, uint32_t length, double sample_rate)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.title = std::move(title);
    s.volts = volts;
    s.length = length;
    s.rate = sample_rate;
    // The one-pole coefficient for a 5 Hz corner, about 0.00065 at 48 kHz.
    s.pull = 1.0 - std::exp(-2.0 * M_PI * kAverageHz / sample_rate);
    s.column_low.assign(kColumns, 0.0f);
    s.column_high.assign(kColumns, 0.0f);
    s.column_seen.assign(kColumns, false);
    const double nyquist = sample_rate / 2.0;
    // Leaves `plan` null and the spectrum buffers empty, so plain-value tracks cost only their
    // waveform columns. A Nyquist frequency at or below 20 Hz would leave the frequency axis
    // without a span.
    if (!volts || nyquist <= kLowestHz) return;
    s.ring.assign(kFftSize, 0.0f);
    s.shades.assign(static_cast<size_t>(kSpectrumHeight) * kColumns, 0);
    s.window.resize(kFftSize);
    for (int i = 0; i < kFftSize; ++i) {
        // A Hann window, zero at both ends, which keeps a tone from smearing over distant bins.
        s.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kFftSize - 1)));
        s.window_sum += s.window[i];
    }
    const double bin_hz = sample_rate / kFftSize;
    // Frequency at the top edge of a row on a log scale: at 48 kHz row 0 is 24000 Hz, row 75 about
    // 693 Hz and row 150 is 20 Hz.
    const auto hz = [&](double row) { return kLowestHz * std::pow(nyquist / kLowestHz, 1.0 - row / kSpectrumHeight); };
    for (int r = 0; r < kSpectrumHeight; ++r) {
        const int hi = std::min(kFftSize / 2, static_cast<int>(std::lround(hz(r) / bin_hz)));
        // The inner minimum keeps first <= second, so a row has at least one bin. Low rows are
        // narrower than a bin, so neighbours there repeat the same one.
        s.rows.push_back({std::min(hi, static_cast<int>(std::lround(hz(r + 1) / bin_hz))), hi});
    }
    s.in = fftwf_alloc_real(kFftSize);
    s.out = fftwf_alloc_complex(kFftSize / 2 + 1);
    // The plan is tied to these two arrays: Column must fill `in` and read `out`. FFTW_ESTIMATE
    // picks a plan without timing trial transforms.
    s.plan = fftwf_plan_dft_r2c_1d(kFftSize, s.in, s.out, FFTW_ESTIMATE);
}

TrackRecorder::~TrackRecorder() {
    if (state_->plan != nullptr) fftwf_destroy_plan(state_->plan);
    fftwf_free(state_->in);
    fftwf_free(state_->out);
}

void TrackRecorder::Add(const float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Drops samples past the announced length, which keeps the column index in range and means
        // a zero-length track takes nothing.
        if (state_->received >= state_->length) return;
        state_->Sample(samples[i]);
    }
}

void TrackRecorder::Finish() { state_->Finish(); }

bool TrackRecorder::HasSpectrogram() const { return state_->plan != nullptr && LooksLikeAudio(); }

bool TrackRecorder::LooksLikeAudio() const {
    const State& s = *state_;
    // A sine crosses its average twice a cycle, so 25 Hz makes 50 crossings a second and passes,
    // while 15 Hz makes 30 and does not.
    return s.received > 0 && s.crossings > 40.0 * static_cast<double>(s.received) / s.rate;
}

namespace {

struct Surface {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // The context and the surface go first, since cairo's static data may be reset only when no
    // cairo object is left. Running in a destructor, this also covers the throw in WritePicture.
    ~Surface() {
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
        // The text drew on fontconfig; its caches go too, so that leak
        // checkers see only what is really lost.
        cairo_debug_reset_static_data();
        FcFini();
    }
};

// `y` is the baseline. With `right` set, `x` is where the text ends, and the width is measured
// only after face and size are chosen.
void Text(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold = false,
          bool right = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, right ? x - extents.x_advance : x, y);
    cairo_show_text(cr, text.c_str());
}

std::string Value(double v, bool volts) {
    char text[32];
    if (volts) {
        std::snprintf(text, sizeof text, "%.3g V", v * 10.0);
    } else {
        std::snprintf(text, sizeof text, "%.3g", v);
    }
    return text;
}

void Waveform(cairo_t* cr, const TrackRecorder::State& s, double top, double height) {
    double low = s.low, high = s.high;
    // A constant signal has no height and would divide by zero in y_of. A steady 0.5 is widened to
    // 0.45..0.55, and silence to -0.01..0.01.
    if (high - low < 1e-9) {
        const double pad = std::max(0.01, std::fabs(high) * 0.1);
        low -= pad;
        high += pad;
    }
    const double pad = (high - low) * 0.05;
    low -= pad;
    high += pad;
    const auto y_of = [&](double v) { return top + height * (high - v) / (high - low); };

    cairo_set_source_rgb(cr, 0.97, 0.97, 0.98);
    cairo_rectangle(cr, kLeft, top, kColumns, height);
    cairo_fill(cr);
    if (low < 0.0 && high > 0.0) {
        cairo_set_source_rgb(cr, 0.75, 0.75, 0.8);
        cairo_set_line_width(cr, 1.0);
        // The half pixel centres a one-pixel line on a pixel row; on a whole coordinate it would
        // blur over two.
        cairo_move_to(cr, kLeft, std::floor(y_of(0.0)) + 0.5);
        cairo_line_to(cr, kLeft + kColumns, std::floor(y_of(0.0)) + 0.5);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
    // The labels give the edges of the plot with its 5 % margin, not the signal's peaks: a signal
    // from -10 V to 10 V is labelled 11 V and -11 V.
    Text(cr, kLeft - 6, top + 10, Value(high, s.volts), 10, false, true);
    Text(cr, kLeft - 6, top + height - 2, Value(low, s.volts), 10, false, true);

    // Each column from its smallest to its largest sample; a short render
    // leaves columns without samples, which take the one before.
    cairo_set_source_rgb(cr, 0.12, 0.3, 0.65);
    int last = -1;
    for (int x = 0; x < kColumns; ++x) {
        if (s.column_seen[x]) last = x;
        if (last < 0) continue;
        const double y0 = y_of(s.column_high[last]);
        // y grows downwards, so the high value is the top edge. At least one pixel of height keeps
        // a flat signal visible.
        const double y1 = std::max(y_of(s.column_low[last]), y0 + 1.0);
        cairo_rectangle(cr, kLeft + x, y0, 1.0, y1 - y0);
    }
    cairo_fill(cr);
}

// Dark blue through red to pale yellow.
void Colour(double t, unsigned char* rgb) {
    static const double stops[][3] = {
        {0.02, 0.02, 0.1}, {0.3, 0.05, 0.45}, {0.8, 0.2, 0.3}, {0.98, 0.6, 0.1}, {1.0, 1.0, 0.75}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    // At t = 1 the scaled value is 4; capping the index at 3 lets stop 4 be reached as the upper
    // neighbour with f = 1.
    const int i = std::min(3, static_cast<int>(t));
    const double f = t - i;
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(255.0 * (stops[i][c] + f * (stops[i + 1][c] - stops[i][c])));
}

void Spectrogram(cairo_t* cr, const TrackRecorder::State& s, int top) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kColumns, kSpectrumHeight);
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or
    // it may use stale data.
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    unsigned char palette[256][3];
    for (int i = 0; i < 256; ++i) Colour(i / 255.0, palette[i]);
    for (int r = 0; r < kSpectrumHeight; ++r) {
        for (int x = 0; x < kColumns; ++x) {
            const unsigned char* rgb = palette[s.shades[static_cast<size_t>(r) * kColumns + x]];
            unsigned char* p = pixels + r * stride + x * 4;
            // RGB24 is a 32-bit word with red in the higher bits, so on a little-endian machine
            // the bytes run blue, green, red, unused.
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(cr, image, kLeft, top);
    cairo_paint(cr);
    // The context holds its own reference to the image for as long as it is the source, so this
    // one can be dropped now.
    cairo_surface_destroy(image);
    const double nyquist = s.rate / 2.0;
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
    for (double hz : {100.0, 1000.0, 10000.0}) {
        if (hz >= nyquist) continue;
        // The inverse of the row mapping in TrackRecorder's constructor; the two must change
        // together. At 48 kHz, 1 kHz lies about 67 pixels below the top.
        const double y = top + kSpectrumHeight * (1.0 - std::log(hz / kLowestHz) / std::log(nyquist / kLowestHz));
        Text(cr, kLeft - 6, y + 4, hz >= 1000.0 ? std::to_string(static_cast<int>(hz / 1000)) + " kHz"
                                                : std::to_string(static_cast<int>(hz)) + " Hz",
             10, false, true);
    }
}

// Picks the smallest step of 1, 2 or 5 times a power of ten that makes at most ten intervals: 30 s
// gives raw 3, so ticks come every 5 s. `seconds` must be above 0, which WritePicture checks.
void TimeAxis(cairo_t* cr, double seconds, int top) {
    const double raw = seconds / 10.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-6))));
    double step = magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (magnitude * m >= raw) {
            step = magnitude * m;
            break;
        }
    }
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
    cairo_set_line_width(cr, 1.0);
    // The small allowance keeps the last tick when i * step rounds to just above the end.
    for (int i = 0; i * step <= seconds * (1.0 + 1e-9); ++i) {
        const double t = i * step;
        const double x = std::floor(kLeft + kColumns * t / seconds) + 0.5;
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, top + 5);
        cairo_stroke(cr);
        char text[32];
        std::snprintf(text, sizeof text, "%g s", t);
        Text(cr, x - 10, top + 18, text, 10);
    }
}

}  // namespace

const char* NoPicturesReason() { return nullptr; }

void WritePicture(const std::string& path, const std::string& heading, const std::vector<TrackRecorder*>& tracks,
                  double sample_rate) {
    std::vector<bool> spectrum;
    int height = kHeadingHeight + kAxisHeight;
    for (TrackRecorder* t : tracks) {
        // Finishing again is harmless: once the last column is done, the loop in Finish has
        // nothing left to do.
        t->Finish();
        spectrum.push_back(t->HasSpectrogram());
        height += kLabelHeight + kWaveHeight + (spectrum.back() ? kSpectrumHeight : 0) + kGap;
    }
    Surface s;
    s.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, std::min(height, kMaxHeight));
    s.cr = cairo_create(s.surface);
    cairo_t* cr = s.cr;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
    Text(cr, kLeft, 24, heading, 15, true);
    uint64_t longest = 0;
    int y = kHeadingHeight;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const TrackRecorder::State& t = tracks[i]->state();
        const int needed = kLabelHeight + kWaveHeight + (spectrum[i] ? kSpectrumHeight : 0) + kGap;
        // Tracks that would push the axis past the height limit are left out, with those after
        // them. `needed` must add up the same parts as the height sum above.
        if (y + needed + kAxisHeight > kMaxHeight) break;
        longest = std::max(longest, t.length);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
        Text(cr, kLeft, y + 14, t.title, 12, true);
        y += kLabelHeight;
        Waveform(cr, t, y, kWaveHeight);
        y += kWaveHeight;
        if (spectrum[i]) {
            Spectrogram(cr, t, y);
            y += kSpectrumHeight;
        }
        y += kGap;
    }
    if (longest > 0) TimeAxis(cr, static_cast<double>(longest) / sample_rate, y);
    cairo_surface_flush(s.surface);
    // `path` is touched only once the PNG is complete, so a failed write leaves an existing file
    // as it was.
    const std::string temp = TempPathFor(path);
    const cairo_status_t status = cairo_surface_write_to_png(s.surface, temp.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        std::remove(temp.c_str());
        throw RunFailure("cannot write " + Quoted(path) + ": " + cairo_status_to_string(status));
    }
    CommitTemp(temp, path);
}

}  // namespace qvcli
