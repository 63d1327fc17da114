// Running one check inside a child process.
#pragma once

#include <cstdint>
#include <string>

namespace qvvalidate {

// The seed a check runs with, from the run's seed and the check's name
// alone, so that `--seed N --only NAME` repeats exactly what a full run did.
uint64_t CheckSeed(uint64_t base, const std::string& check);

// Runs the check on the plug-in and writes its report to standard output.
int RunChildCheck(const std::string& check, const std::string& plugin, uint64_t seed, int iterations);

}  // namespace qvvalidate
