// Small text helpers shared by the commands.
#pragma once

#include <string>
#include <vector>

namespace qvcli {

std::string Trim(const std::string& text);
std::string Lower(const std::string& text);
std::vector<std::string> Split(const std::string& text, char separator);
std::string Join(const std::vector<std::string>& parts, const std::string& separator);
// 'text' in single quotes, for messages.
std::string Quoted(const std::string& text);

// The candidate closest to `wanted` (case-insensitive edit distance) when it
// is close enough to be a likely misspelling, else empty.
std::string Nearest(const std::string& wanted, const std::vector<std::string>& candidates);
// "; did you mean 'x'?" or empty.
std::string DidYouMean(const std::string& wanted, const std::vector<std::string>& candidates);

}  // namespace qvcli
