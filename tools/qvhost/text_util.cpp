/*
 * Trims, splits, joins and quotes strings, and suggests a known name for a misspelt one. A
 * suggestion runs from DidYouMean through Nearest, which lowers both sides and ranks the
 * candidates by EditDistance. The functions share no state and hand back new values.
 */
#include "text_util.h"

#include <algorithm>
#include <cctype>

namespace qvcli {

std::string Trim(const std::string& text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), space);
    // base() of the reverse iterator points just past the last non-blank character. For all-blank
    // text it is text.begin() while begin is text.end(), hence the comparison below.
    auto end = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        // Empty parts are kept: "a,,b" split at the comma gives "a", "" and "b", and empty text
        // gives one empty part.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the edit-distance table is enough: until it is overwritten, row[j] holds the
    // value from the row above, and diagonal holds the one above and to the left. From "cat" to
    // "cart" the result is 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string Nearest(const std::string& wanted, const std::vector<std::string>& candidates) {
    const std::string w = Lower(wanted);
    std::string best;
    size_t best_distance = 0;
    for (const std::string& c : candidates) {
        const size_t d = EditDistance(w, Lower(c));
        // The comparison is strict, so on a tie the earlier candidate stays.
        if (best.empty() || d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    // A third of the name may be wrong, and at least two characters.
    const size_t allowed = std::max<size_t>(2, w.size() / 3);
    // A 12-character name may be 4 edits away, a 4-character one 2.
    return best_distance <= allowed ? best : std::string();
}

std::string DidYouMean(const std::string& wanted, const std::vector<std::string>& candidates) {
    const std::string near = Nearest(wanted, candidates);
    return near.empty() ? std::string() : "; did you mean " + Quoted(near) + "?";
}

}  // namespace qvcli
