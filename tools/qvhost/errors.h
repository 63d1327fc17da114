// The two ways a command fails, by exit code. Messages are one line and
// name the pin, file or value at fault.
#pragma once

#include <stdexcept>
#include <string>

namespace qvcli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a render or validation that did not succeed
constexpr int kExitUsage = 2;    // bad arguments or input: pin, value, file, plug-in

// Bad arguments or input, found before anything is written.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The work itself failed (a module object not created, a file not written).
class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qvcli
