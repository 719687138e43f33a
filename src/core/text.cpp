/*
 * Lowers and quotes text, and turns byte offsets into line numbers by a binary search over line
 * starts gathered beforehand.
 */
#include "core/text.h"

#include <algorithm>

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::string inQuotes(std::string_view text) { return std::string(1, '"').append(text).append(1, '"'); }

LineIndex indexLines(std::string_view text) {
    LineIndex lines{{0}};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') lines.lineStarts.push_back(i + 1);
    return lines;
}

size_t lineOf(const LineIndex& lines, size_t offset) {
    // With starts {0, 3} and offset 3, both starts are at or before it, so the line is 2.
    const auto after = std::upper_bound(lines.lineStarts.begin(), lines.lineStarts.end(), offset);
    return static_cast<size_t>(after - lines.lineStarts.begin());
}
