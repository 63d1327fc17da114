// Reading the frames' failed-check reports out of captured standard error.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

// Where each frame generation says its reports come from.
constexpr char kGen1FrameFile[] = "..\\..\\qv_sdk\\QVModule_base";
constexpr char kGen2FrameFile[] = "..\\qv_sdk2\\QVModule_base";

// What `action` writes to standard error.
std::string Stderr(const std::function<void()>& action);

// The lines of `text`, each without a trailing carriage return.
std::vector<std::string> Lines(const std::string& text);

// True when `line` is exactly "FILE(LINE): check failed: CONDITION" with
// LINE a positive decimal number.
bool IsCheckReport(const std::string& line, const std::string& file, const std::string& condition);

}  // namespace qvtest
