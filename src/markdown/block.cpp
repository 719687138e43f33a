#include "markdown/block.h"

#include <array>

#include "markdown/byte_search.h"
#include "markdown/bytes.h"

namespace md {
namespace {

size_t parseRule(Conversion& c, int container, std::string_view text) {
    if (!isRuleLine(text)) return 0;
    addNode(c, container, Kind::Rule);
    return lineLength(text);
}

// The first bytes of every block start but tables and paragraphs: "#",
// "<", blanks, fences, rules, quotes, list markers and ":". Most blocks start
// with none of them, and only those two recognisers are tried.
constexpr std::array<bool, 256> kMarkedStarts = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view("#< \t\n`~*-_>+:0123456789")) table[b] = true;
    return table;
}();

}  // namespace

size_t parseBlock(Conversion& c, int container, std::string_view rest) {
    if (!kMarkedStarts[static_cast<unsigned char>(rest[0])]) {
        if (size_t n = parseTable(c, container, rest)) return n;
        return parseParagraph(c, container, rest);
    }
    if (startsAtxHeading(rest))
        if (size_t n = parseAtxHeading(c, container, rest)) return n;
    if (rest[0] == '<')
        if (size_t n = parseHtmlBlock(c, container, rest)) return n;
    if (isBlankLine(rest)) return lineLength(rest);
    if (rest[0] == '\t' || rest.starts_with("    "))
        if (size_t n = parseIndentedCode(c, container, rest)) return n;
    if (size_t n = parseFencedCode(c, container, rest)) return n;
    if (size_t n = parseRule(c, container, rest)) return n;
    if (size_t n = parseQuote(c, container, rest)) return n;
    if (size_t n = parseTable(c, container, rest)) return n;
    if (size_t n = parseList(c, container, rest, ListKind::Unordered)) return n;
    if (size_t n = parseList(c, container, rest, ListKind::Ordered)) return n;
    if (startsDefinitionMarker(rest))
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
    if (frame.memo.used) frame.memo = SpanMemo{};
    ++c.blockDepth;
    return true;
}

void leaveSpan(Conversion& c) { --c.blockDepth; }

void parseBlocks(Conversion& c, int container, std::string_view span) {
    // A pass that gathers definitions needs no nested blocks but theirs.
    if (c.gatheringDefinitions && span.find("]:") == std::string_view::npos) return;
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
    size_t hashes = 0;
    while (hashes < text.size() && hashes < 7 && text[hashes] == '#') ++hashes;
    return hashes >= 1 && hashes <= 6 && hashes < text.size() && text[hashes] == ' ';
}

bool isRuleLine(std::string_view text) {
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
    if (i == text.size() || text[i] != '\n') return 0;
    return mark == '=' ? 1 : 2;
}

bool isRestBlank(std::string_view text, size_t pos) {
    size_t i = pos;
    while (i < text.size() && isSpaceOrTab(text[i])) ++i;
    return i < text.size() ? text[i] == '\n' : i > pos;
}

}  // namespace md
