/*
 * Draws one line on stderr and rewrites it in place with carriage returns; Update does the drawing
 * and the destructor blanks the line if it was ever shown.
 */
#include "progress.h"

#include <cstdio>
#include <string>

#include "cli_platform.h"

namespace qvcli {

namespace {
constexpr int kBarWidth = 40;
}

Progress::Progress(uint32_t total, double sample_rate, bool wanted)
    : total_(total), sample_rate_(sample_rate), enabled_(wanted && platform::StderrIsTerminal() && total > 0),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", kBarWidth + 40, "");
}

void Progress::Update(uint32_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    // Redraws at most every 100 ms, but lets the final update through so the bar can reach 100%.
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total_) return;
    last_ = now;
    shown_ = true;
    // With 24000 of 96000 done this gives 10 marks and 30 dots; done must not exceed total_.
    const int filled = static_cast<int>(static_cast<double>(done) / total_ * kBarWidth);
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f of %.1f s", bar.c_str(), static_cast<int>(100.0 * done / total_),
                 done / sample_rate_, total_ / sample_rate_);
    std::fflush(stderr);
}

}  // namespace qvcli
