/*
 * Picks the block that starts at a position and walks a span block after block until it is
 * consumed. The first byte is looked up in a table of the recognisers it leaves possible; these
 * are tried in a fixed order, and the first to return a nonzero length wins, with the paragraph as
 * last resort. Each walk runs between enterSpan and leaveSpan, which keep a stack of frames, one
 * per nesting depth, in the Conversion. The line tests at the end only read text and add no nodes.
 */
#include "markdown/block.h"

#include <array>
#include <cstdint>

#include "markdown/byte_search.h"
#include "markdown/bytes.h"

namespace md {
namespace {

size_t parseRule(Conversion& c, int container, std::string_view text) {
    if (!isRuleLine(text)) return 0;
    addNode(c, container, Kind::Rule);
    return lineLength(text);
}

// The recognisers a block start's first byte leaves possible, besides
// tables and paragraphs, which may start with any byte. Each of the others
// needs its own byte first, or spaces before it.
enum Recogniser : uint16_t {
    kHeading = 1 << 0,
    kHtml = 1 << 1,
    kBlank = 1 << 2,
    kIndented = 1 << 3,
    kFence = 1 << 4,
    kRule = 1 << 5,
    kQuote = 1 << 6,
    kUnordered = 1 << 7,
    kOrdered = 1 << 8,
    kDefinition = 1 << 9,
};

// A set bit only permits a try, while a missing one rules the recogniser out for that byte. For "-
// x" the entry gives kRule and kUnordered: the rule test fails at "x", then the list is tried.
constexpr std::array<uint16_t, 256> kPossible = [] {
    std::array<uint16_t, 256> table{};
    table[' '] = kBlank | kIndented | kFence | kRule | kQuote | kUnordered | kOrdered;
    table['\t'] = kBlank | kIndented;
    table['\n'] = kBlank;
    table['#'] = kHeading;
    table['<'] = kHtml;
    table['`'] = table['~'] = kFence;
    table['*'] = table['-'] = kRule | kUnordered;
    table['_'] = kRule;
    table['>'] = kQuote;
    table['+'] = kUnordered;
    for (int b = '0'; b <= '9'; ++b) table[b] = kOrdered;
    table[':'] = kDefinition;
    return table;
}();

}  // namespace

size_t parseBlock(Conversion& c, int container, std::string_view rest) {
    // `rest` must hold at least one byte. The cast keeps bytes from 0x80 up from becoming a
    // negative index where char is signed.
    unsigned possible = kPossible[static_cast<unsigned char>(rest[0])];
    if (possible == 0) {
        if (size_t n = parseTable(c, container, rest)) return n;
        return parseParagraph(c, container, rest);
    }
    if ((possible & kHeading) && startsAtxHeading(rest))
        if (size_t n = parseAtxHeading(c, container, rest)) return n;
    if (possible & kHtml)
        if (size_t n = parseHtmlBlock(c, container, rest)) return n;
    // A blank line is consumed without a node. Tested before indented code, it never opens a code
    // block, even with four spaces.
    if ((possible & kBlank) && isBlankLine(rest)) return lineLength(rest);
    if ((possible & kIndented) && (rest[0] == '\t' || rest.starts_with("    ")))
        if (size_t n = parseIndentedCode(c, container, rest)) return n;
    if (possible & kFence)
        if (size_t n = parseFencedCode(c, container, rest)) return n;
    // Comes before the lists, since "* * *" also begins like a list item.
    if (possible & kRule)
        if (size_t n = parseRule(c, container, rest)) return n;
    if (possible & kQuote)
        if (size_t n = parseQuote(c, container, rest)) return n;
    // Comes before the lists, so a line that both would accept becomes a table.
    if (size_t n = parseTable(c, container, rest)) return n;
    if (possible & kUnordered)
        if (size_t n = parseList(c, container, rest, ListKind::Unordered)) return n;
    if (possible & kOrdered)
        if (size_t n = parseList(c, container, rest, ListKind::Ordered)) return n;
    if ((possible & kDefinition) && startsDefinitionMarker(rest))
        if (size_t n = parseList(c, container, rest, ListKind::Definition)) return n;
    return parseParagraph(c, container, rest);
}

bool startsDefinitionMarker(std::string_view text) {
    return text.size() >= 2 && text[0] == ':' && isSpaceOrTab(text[1]);
}

bool enterSpan(Conversion& c, std::string_view span) {
    if (c.blockDepth >= kMaxBlockDepth) return false;
    SpanFrame& frame = c.spanFrames[size_t(c.blockDepth)];
    frame.start = span.data();
    frame.end = span.data() + span.size();
    // The memo holds pointers into the span that last used this depth, so it must be emptied
    // before another span takes the frame.
    if (frame.memo.used) frame.memo = SpanMemo{};
    ++c.blockDepth;
    return true;
}

void leaveSpan(Conversion& c) { --c.blockDepth; }

void parseBlocks(Conversion& c, int container, std::string_view span) {
    // A pass that gathers definitions needs no nested blocks but theirs.
    if (c.gatheringDefinitions && span.find("]:") == std::string_view::npos) return;
    // On false no frame was taken, so leaveSpan must not run.
    if (!enterSpan(c, span)) return;
    size_t pos = 0;
    while (pos < span.size()) pos += parseBlock(c, container, span.substr(pos));
    leaveSpan(c);
}

size_t lineLength(std::string_view text) {
    size_t lf = findLineFeed(text);
    return lf == text.size() ? lf : lf + 1;
}

bool isBlankLine(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpaceOrTab(text[i])) ++i;
    return i == text.size() || text[i] == '\n';
}

bool startsAtxHeading(std::string_view text) {
    // Counting stops at seven, enough to tell that a run is too long.
    size_t hashes = 0;
    while (hashes < text.size() && hashes < 7 && text[hashes] == '#') ++hashes;
    return hashes >= 1 && hashes <= 6 && hashes < text.size() && text[hashes] == ' ';
}

bool isRuleLine(std::string_view text) {
    // At most three spaces are skipped; a fourth would be taken as the mark and rejected.
    size_t i = 0;
    while (i < 3 && i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return false;
    char mark = text[i];
    if (mark != '*' && mark != '-' && mark != '_') return false;
    int count = 0;
    for (; i < text.size() && text[i] != '\n'; ++i) {
        if (text[i] == mark) {
            ++count;
        } else if (text[i] != ' ') {
            return false;
        }
    }
    return count >= 3;
}

int underlineLevel(std::string_view text) {
    if (text.empty() || (text[0] != '=' && text[0] != '-')) return 0;
    char mark = text[0];
    size_t i = 0;
    while (i < text.size() && text[i] == mark) ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    // The line feed is required: "---" at the very end of the text gives 0.
    if (i == text.size() || text[i] != '\n') return 0;
    return mark == '=' ? 1 : 2;
}

bool isRestBlank(std::string_view text, size_t pos) {
    size_t i = pos;
    while (i < text.size() && isSpaceOrTab(text[i])) ++i;
    // With "abc" and `pos` 3 the result is false, with "abc " it is true.
    return i < text.size() ? text[i] == '\n' : i > pos;
}

}  // namespace md
