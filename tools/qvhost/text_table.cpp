/*
 * Collects headings and rows of text and prints them as lines of padded columns. Printing measures
 * the cells of a column before it writes a line. Declare the columns first: Row cuts or fills its
 * cells to the number of columns known at that moment, and Print looks up a cell for each column
 * in every row.
 */
#include "text_table.h"

#include <algorithm>

namespace qvcli {

namespace {

// Display width: UTF-8 continuation bytes take no column.
size_t Width(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

void TextTable::Column(const std::string& heading, Align align) {
    headings_.push_back(heading);
    aligns_.push_back(align);
}

void TextTable::Row(std::vector<std::string> cells) {
    cells.resize(headings_.size());
    rows_.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out, const std::string& indent) const {
    std::vector<size_t> widths(headings_.size());
    for (size_t c = 0; c < headings_.size(); ++c) {
        widths[c] = Width(headings_[c]);
        for (const auto& row : rows_) widths[c] = std::max(widths[c], Width(row[c]));
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text = indent;
        for (size_t c = 0; c < cells.size(); ++c) {
            const std::string pad(widths[c] - Width(cells[c]), ' ');
            if (c > 0) text += "  ";
            text += aligns_[c] == Align::kRight ? pad + cells[c] : cells[c] + pad;
        }
        // On a line of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    };
    line(headings_);
    for (const auto& row : rows_) line(row);
}

}  // namespace qvcli
