// Plain aligned tables for the terminal: columns padded to their widest
// cell, two spaces apart, numbers aligned right.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qvcli {

class TextTable {
public:
    enum class Align { kLeft, kRight };
    void Column(const std::string& heading, Align align = Align::kLeft);
    void Row(std::vector<std::string> cells);
    // Each line starts with `indent`; trailing blanks are left out.
    void Print(std::ostream& out, const std::string& indent = "") const;

private:
    std::vector<std::string> headings_;
    std::vector<Align> aligns_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace qvcli
