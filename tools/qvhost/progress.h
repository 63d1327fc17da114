// A progress bar on stderr for renders that take more than a second, shown
// only when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace qvcli {

class Progress {
public:
    Progress(uint32_t total, double sample_rate, bool wanted);
    ~Progress();  // clears the bar
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Update(uint32_t done);

private:
    uint32_t total_;
    double sample_rate_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace qvcli
