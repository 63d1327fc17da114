#include "picture.h"

#include <cairo.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "audio_files.h"
#include "errors.h"
#include "text_util.h"

namespace qvcli {

namespace {

constexpr int kWidth = 1400;
constexpr int kLeft = 80;   // room for the axis labels
constexpr int kRight = 20;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kHeadingHeight = 36;
constexpr int kLabelHeight = 20;
constexpr int kWaveHeight = 110;
constexpr int kSpectrumHeight = 150;
constexpr int kGap = 14;
constexpr int kAxisHeight = 36;
constexpr int kFftSize = 2048;
constexpr double kFloorDb = -110.0;
constexpr double kLowestHz = 20.0;

struct Surface {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    ~Surface() {
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
};

void Text(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold = false,
          bool right = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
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

void Waveform(cairo_t* cr, const std::vector<float>& s, bool volts, double top, double height) {
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    for (float v : s) {
        if (!std::isfinite(v)) continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    double low = lo, high = hi;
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
    cairo_rectangle(cr, kLeft, top, kPlotWidth, height);
    cairo_fill(cr);
    if (low < 0.0 && high > 0.0) {
        cairo_set_source_rgb(cr, 0.75, 0.75, 0.8);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, kLeft, std::floor(y_of(0.0)) + 0.5);
        cairo_line_to(cr, kLeft + kPlotWidth, std::floor(y_of(0.0)) + 0.5);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
    Text(cr, kLeft - 6, top + 10, Value(high, volts), 10, false, true);
    Text(cr, kLeft - 6, top + height - 2, Value(low, volts), 10, false, true);

    // The smallest and largest sample of each pixel column, joined.
    cairo_set_source_rgb(cr, 0.12, 0.3, 0.65);
    cairo_set_line_width(cr, 1.0);
    const size_t n = s.size();
    for (int x = 0; x < kPlotWidth && n > 0; ++x) {
        const size_t a = n * static_cast<size_t>(x) / kPlotWidth;
        const size_t b = std::max(a + 1, n * static_cast<size_t>(x + 1) / kPlotWidth);
        float cmin = 0.0f, cmax = 0.0f;
        bool seen = false;
        for (size_t i = a; i < std::min(b, n); ++i) {
            if (!std::isfinite(s[i])) continue;
            cmin = seen ? std::min(cmin, s[i]) : s[i];
            cmax = seen ? std::max(cmax, s[i]) : s[i];
            seen = true;
        }
        if (!seen) continue;
        const double y0 = y_of(cmax), y1 = std::max(y_of(cmin), y0 + 1.0);
        cairo_rectangle(cr, kLeft + x, y0, 1.0, y1 - y0);
    }
    cairo_fill(cr);
}

// Dark blue through red to pale yellow.
void Colour(double t, unsigned char* rgb) {
    static const double stops[][3] = {{0.02, 0.02, 0.1}, {0.3, 0.05, 0.45}, {0.8, 0.2, 0.3}, {0.98, 0.6, 0.1}, {1.0, 1.0, 0.75}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    const int i = std::min(3, static_cast<int>(t));
    const double f = t - i;
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(255.0 * (stops[i][c] + f * (stops[i + 1][c] - stops[i][c])));
}

void Spectrogram(cairo_t* cr, const std::vector<float>& s, double rate, int top, int height) {
    const double nyquist = rate / 2.0;
    if (nyquist <= kLowestHz || s.empty()) return;
    std::unique_ptr<float, void (*)(void*)> in(fftwf_alloc_real(kFftSize), fftwf_free);
    std::unique_ptr<fftwf_complex, void (*)(void*)> out(fftwf_alloc_complex(kFftSize / 2 + 1), fftwf_free);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFftSize, in.get(), out.get(), FFTW_ESTIMATE);
    std::vector<float> window(kFftSize);
    double window_sum = 0.0;
    for (int i = 0; i < kFftSize; ++i) {
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kFftSize - 1)));
        window_sum += window[i];
    }
    // Rows from Nyquist (top) down to 20 Hz on a log scale; each row takes
    // the loudest bin it covers.
    std::vector<std::pair<int, int>> rows(height);
    const double bin_hz = rate / kFftSize;
    for (int r = 0; r < height; ++r) {
        const auto hz = [&](double row) { return kLowestHz * std::pow(nyquist / kLowestHz, 1.0 - row / height); };
        const int hi = std::min(kFftSize / 2, static_cast<int>(std::lround(hz(r) / bin_hz)));
        const int lo = std::min(hi, static_cast<int>(std::lround(hz(r + 1) / bin_hz)));
        rows[r] = {lo, hi};
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, height);
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::vector<double> db(kFftSize / 2 + 1);
    const size_t n = s.size();
    for (int x = 0; x < kPlotWidth; ++x) {
        const long centre = static_cast<long>((n * (2 * static_cast<size_t>(x) + 1)) / (2 * kPlotWidth));
        for (int i = 0; i < kFftSize; ++i) {
            const long at = centre - kFftSize / 2 + i;
            const float v = at >= 0 && at < static_cast<long>(n) && std::isfinite(s[at]) ? s[at] : 0.0f;
            in.get()[i] = v * window[i];
        }
        fftwf_execute(plan);
        for (int k = 0; k <= kFftSize / 2; ++k) {
            const double re = out.get()[k][0], im = out.get()[k][1];
            const double magnitude = 2.0 * std::sqrt(re * re + im * im) / window_sum;  // a full-scale sine reads 0 dB
            db[k] = 20.0 * std::log10(std::max(magnitude, 1e-12));
        }
        for (int r = 0; r < height; ++r) {
            double loudest = kFloorDb;
            for (int k = rows[r].first; k <= rows[r].second; ++k) loudest = std::max(loudest, db[k]);
            unsigned char rgb[3];
            Colour((loudest - kFloorDb) / -kFloorDb, rgb);
            unsigned char* p = pixels + r * stride + x * 4;
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
        }
    }
    fftwf_destroy_plan(plan);
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(cr, image, kLeft, top);
    cairo_paint(cr);
    cairo_surface_destroy(image);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
    for (double hz : {100.0, 1000.0, 10000.0}) {
        if (hz >= nyquist) continue;
        const double y = top + height * (1.0 - std::log(hz / kLowestHz) / std::log(nyquist / kLowestHz));
        Text(cr, kLeft - 6, y + 4, hz >= 1000.0 ? std::to_string(static_cast<int>(hz / 1000)) + " kHz"
                                                : std::to_string(static_cast<int>(hz)) + " Hz",
             10, false, true);
    }
}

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
    for (double t = 0.0; t <= seconds + step * 1e-9; t += step) {
        const double x = std::floor(kLeft + kPlotWidth * t / seconds) + 0.5;
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, top + 5);
        cairo_stroke(cr);
        char text[32];
        std::snprintf(text, sizeof text, "%g s", t);
        Text(cr, x - 10, top + 18, text, 10);
    }
}

}  // namespace

bool LooksLikeAudio(const std::vector<float>& s, double sample_rate) {
    if (s.size() < 2) return false;
    double mean = 0.0;
    for (float v : s) mean += std::isfinite(v) ? v : 0.0;
    mean /= static_cast<double>(s.size());
    size_t crossings = 0;
    bool above = s[0] > mean;
    for (float v : s) {
        if (!std::isfinite(v) || v == mean) continue;
        if ((v > mean) != above) {
            ++crossings;
            above = !above;
        }
    }
    return crossings > 40.0 * static_cast<double>(s.size()) / sample_rate;
}

void WritePicture(const std::string& path, const std::string& heading, const std::vector<Track>& tracks,
                  double sample_rate) {
    int height = kHeadingHeight + kAxisHeight;
    for (const Track& t : tracks) height += kLabelHeight + kWaveHeight + (t.spectrogram ? kSpectrumHeight : 0) + kGap;
    Surface s;
    s.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, std::min(height, 32000));
    s.cr = cairo_create(s.surface);
    cairo_t* cr = s.cr;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
    Text(cr, kLeft, 24, heading, 15, true);
    size_t longest = 0;
    for (const Track& t : tracks) longest = std::max(longest, t.samples.size());
    int y = kHeadingHeight;
    for (const Track& t : tracks) {
        if (y + kLabelHeight + kWaveHeight > 32000) break;
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
        Text(cr, kLeft, y + 14, t.title, 12, true);
        y += kLabelHeight;
        Waveform(cr, t.samples, t.volts, y, kWaveHeight);
        y += kWaveHeight;
        if (t.spectrogram && y + kSpectrumHeight <= 32000) {
            Spectrogram(cr, t.samples, sample_rate, y, kSpectrumHeight);
            y += kSpectrumHeight;
        }
        y += kGap;
    }
    if (longest > 0) TimeAxis(cr, static_cast<double>(longest) / sample_rate, y);
    cairo_surface_flush(s.surface);
    const std::string temp = TempPathFor(path);
    const cairo_status_t status = cairo_surface_write_to_png(s.surface, temp.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        std::remove(temp.c_str());
        throw RunFailure("cannot write " + Quoted(path) + ": " + cairo_status_to_string(status));
    }
    CommitTemp(temp, path);
}

}  // namespace qvcli
