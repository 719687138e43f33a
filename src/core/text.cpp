#include "core/text.h"

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::string inQuotes(std::string_view text) { return std::string(1, '"').append(text).append(1, '"'); }
