// Numbers, times and pin values as written on the command line and in
// patches. Every parse failure is a UsageError that quotes the text.
#pragma once

#include <cstdint>
#include <string>

#include "qvhost.h"

namespace qvcli {

// A plain number ("0.5", "-3", "1e-3", "nan"); `what` prefixes the error.
double ParseNumber(const std::string& text, const std::string& what);

// A constant sample value: volts "5V", "-250mV", or sample units "0.5"
// (1.0 = 10 V). False when the text is not a constant.
bool ParseConstant(const std::string& text, float* value);

// A time or length in samples: seconds "2.5s", milliseconds "250ms", or
// whole samples "96000".
uint32_t ParseTime(const std::string& text, double sample_rate, const std::string& what);

// A frequency in Hz: "440", "440Hz", "0.5Hz", "2kHz".
double ParseFrequency(const std::string& text, const std::string& what);

// A value for a pin that is not a sample input: a choice by label or value,
// a float, a boolean (on/off, yes/no, true/false, 1/0), a word or a text.
// Relative file paths of file-path text pins resolve against `base_dir`.
qvhost::PinValue ParseSetting(const qvhost::PinInfo& pin, const std::string& text, const std::string& module,
                              const std::string& base_dir);

// `path` made absolute against `base_dir` (unchanged when already absolute).
std::string ResolvePath(const std::string& path, const std::string& base_dir);

}  // namespace qvcli
