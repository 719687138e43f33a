#include "markdown/inline.h"

#include <array>

namespace md {
namespace {

using Recognizer = Match (*)(Conversion&, std::string_view, size_t);

int textNode(Conversion& c, std::string_view bytes) {
    int node = newNode(c, Kind::Text);
    c.nodes[node].text = bytes;
    return node;
}

// Trailing spaces before a line feed: two or more make a hard break, a single
// one is dropped so the line feed stays a soft break.
Match matchSpaces(Conversion& c, std::string_view text, size_t pos) {
    // A space after a space means the run's first space already found no line
    // feed after it; looking again would make a long run of spaces quadratic.
    if (pos > 0 && text[pos - 1] == ' ') return {};
    size_t end = pos;
    while (end < text.size() && text[end] == ' ') ++end;
    if (end == text.size() || text[end] != '\n') return {};
    if (end - pos == 1) return {1, kNone};
    return {end - pos + 1, newNode(c, Kind::HardBreak)};
}

constexpr std::array<Recognizer, 256> makeTriggers() {
    std::array<Recognizer, 256> table{};
    table[' '] = matchSpaces;
    table['['] = matchLink;
    table['!'] = matchImage;
    table['^'] = matchCaretLink;
    for (unsigned char ch : {'h', 'm', 'f', 'H', 'M', 'F'}) table[ch] = matchBareAddress;
    return table;
}
constexpr std::array<Recognizer, 256> kTriggers = makeTriggers();

}  // namespace

void parseInlines(Conversion& c, int container, std::string_view text) {
    if (c.inlineDepth >= kMaxInlineDepth || text.empty()) return;
    ++c.inlineDepth;
    size_t pending = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        Recognizer recognize = kTriggers[static_cast<unsigned char>(text[pos])];
        Match match = recognize ? recognize(c, text, pos) : Match{};
        if (match.consumed == 0) {
            ++pos;
            continue;
        }
        // An empty run would write nothing, so it is left out of the tree.
        if (pos > pending) appendChild(c, container, textNode(c, text.substr(pending, pos - pending)));
        if (match.node != kNone) appendChild(c, container, match.node);
        pos += match.consumed;
        pending = pos;
    }
    if (pending < text.size()) {
        std::string_view last = text.substr(pending);
        if (last.back() == '\n') last.remove_suffix(1);
        if (!last.empty()) appendChild(c, container, textNode(c, last));
    }
    --c.inlineDepth;
}

}  // namespace md
