// Block quotes: lines gathered into a buffer of their own, less their ">"
// prefix, and parsed again as blocks one level deeper.

#include <string>

#include "markdown/block.h"

namespace md {
namespace {

// The length of the quote prefix: at most three spaces, ">" and one optional
// space; 0 when the line has none.
size_t quotePrefixLength(std::string_view line) {
    size_t i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ') ++i;
    if (i == line.size() || line[i] != '>') return 0;
    ++i;
    if (i < line.size() && line[i] == ' ') ++i;
    return i;
}

// A quote line reaches to the end of a fenced code block that opens anywhere
// on it, whatever the lines in between hold.
size_t quoteLineExtent(Conversion& c, std::string_view text) {
    if (size_t reach = fenceReachFromLine(c, text)) return reach;
    return lineLength(text);
}

// A blank line without prefix ends the quote unless more quote lines, or
// further blank lines, follow it.
bool blankLineEndsQuote(std::string_view after) {
    return after.empty() || (!isBlankLine(after) && quotePrefixLength(after) == 0);
}

}  // namespace

size_t parseQuote(Conversion& c, int container, std::string_view text) {
    if (quotePrefixLength(text) == 0) return 0;
    // Content that the nesting limit will drop is not gathered at all.
    bool gathers = c.blockDepth < kMaxBlockDepth;
    GatheredLines buffer;
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view rest = text.substr(pos);
        std::string_view line = rest.substr(0, quoteLineExtent(c, rest));
        pos += line.size();
        if (size_t prefix = quotePrefixLength(line)) {
            line.remove_prefix(prefix);
        } else if (isBlankLine(line) && blankLineEndsQuote(text.substr(pos))) {
            break;
        }
        if (gathers) buffer.append(line);
    }
    int quote = addNode(c, container, Kind::Quote);
    parseBlocks(c, quote, buffer.kept(c));
    return pos;
}

}  // namespace md
