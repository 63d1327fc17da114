// Internal: suspends the real-time mark while the host does its own work
// inside a callback.
#pragma once

namespace qvhost {

class RealtimePause {
public:
    RealtimePause();
    ~RealtimePause();
    RealtimePause(const RealtimePause&) = delete;
    RealtimePause& operator=(const RealtimePause&) = delete;
private:
    int saved_;
};

}  // namespace qvhost
