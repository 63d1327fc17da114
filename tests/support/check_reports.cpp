/*
 * Captures standard error, splits it into lines and matches a line against the expected report by
 * fixed head and tail, leaving the digits between them.
 */
#include "check_reports.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qvtest {

std::string Stderr(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsCheckReport(const std::string& line, const std::string& file, const std::string& condition) {
    const std::string head = file + "(";
    const std::string tail = "): check failed: " + condition;
    // Equality is refused too, so at least one character remains for the number and number[0]
    // below exists.
    if (line.size() <= head.size() + tail.size()) return false;
    if (line.compare(0, head.size(), head) != 0) return false;
    if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    // Accepts "12"; rejects "012", "0" and "1a".
    return number.find_first_not_of("0123456789") == std::string::npos && number[0] != '0';
}

}  // namespace qvtest
