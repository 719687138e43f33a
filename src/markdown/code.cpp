// Code blocks: indented ones, and fenced ones with their info text.
//
// A fence opens only if a closing line follows somewhere in the span, and
// that question is asked at every paragraph line and at every position of a
// quote line. The closing lines of a span are therefore gathered once, by
// fence marker, so that a document of unclosed fences or a quote line full of
// backticks costs a lookup per question instead of a scan to the span's end.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "markdown/block.h"
#include "markdown/byte_search.h"
#include "markdown/bytes.h"
#include "markdown/entities.h"

namespace md {
namespace {

bool isFenceChar(char ch) { return ch == '`' || ch == '~'; }

size_t runEnd(std::string_view text, size_t start) {
    size_t end = start;
    while (end < text.size() && text[end] == text[start]) ++end;
    return end;
}

// Where a fence run starts when a fence line is read from `pos`: after at
// most three spaces; kNoPosition when no fence character comes there.
size_t fenceRunStart(std::string_view text, size_t pos) {
    size_t i = pos;
    while (i < text.size() && i - pos < 3 && text[i] == ' ') ++i;
    return i < text.size() && isFenceChar(text[i]) ? i : kNoPosition;
}

uint64_t markerKey(char mark, size_t length) { return (uint64_t(length) << 1) | (mark == '~' ? 1 : 0); }

// The fence character and run length of a line that can close a fence, or
// a length of 0.
std::pair<char, size_t> closingMarker(std::string_view line) {
    size_t start = fenceRunStart(line, 0);
    if (start == kNoPosition) return {0, 0};
    size_t end = runEnd(line, start);
    if (end - start < 3 || line.find_first_not_of(' ', end) != kNoPosition) return {0, 0};
    return {line[start], end - start};
}

// A closing line starts with its fence run, after at most three spaces, so
// only the lines of the span's fence bytes are looked at.
void gatherClosingLines(SpanMemo& memo, const char* from, const char* spanEnd) {
    memo.fencesFrom = from;
    memo.closingFences.clear();
    std::string_view span(from, size_t(spanEnd - from));
    for (size_t at = findFenceByte(span, 0); at < span.size();) {
        size_t lineStart = at;
        while (lineStart > 0 && at - lineStart < 3 && span[lineStart - 1] == ' ') --lineStart;
        size_t lineFeed = span.find('\n', at);
        size_t stop = lineFeed == kNoPosition ? span.size() : lineFeed;
        if (lineStart == 0 || span[lineStart - 1] == '\n') {
            auto [mark, length] = closingMarker(span.substr(lineStart, stop - lineStart));
            if (length != 0) memo.closingFences[markerKey(mark, length)].starts.push_back(from + lineStart);
        }
        if (lineFeed == kNoPosition) break;
        at = findFenceByte(span, lineFeed + 1);
    }
}

// The start of the first line at or after `from` that closes a fence of this
// marker, or kNoPosition.
size_t closingLineStart(Conversion& c, std::string_view text, size_t from, char mark, size_t length) {
    if (from >= text.size()) return kNoPosition;
    const char* spanEnd = text.data() + text.size();
    const char* start = text.data() + from;
    SpanMemo& memo = fenceMemo(c, spanEnd);
    if (memo.fencesFrom == nullptr || start < memo.fencesFrom) {
        const char* gatherFrom = memo.spanStart != nullptr ? std::min(memo.spanStart, start) : start;
        gatherClosingLines(memo, gatherFrom, spanEnd);
    }
    auto found = memo.closingFences.find(markerKey(mark, length));
    if (found == memo.closingFences.end()) return kNoPosition;
    SpanMemo::ClosingLines& lines = found->second;
    auto begin = lines.starts.begin();
    auto last = begin + ptrdiff_t(lines.lastAnswer);
    auto closing = last;
    if (last == begin || *(last - 1) < start) {
        // At or after the last answer: most often the next few lines.
        for (int steps = 0; closing != lines.starts.end() && *closing < start && steps < 8; ++steps) ++closing;
        if (closing != lines.starts.end() && *closing < start)
            closing = std::lower_bound(closing, lines.starts.end(), start);
    } else {
        closing = std::lower_bound(begin, last, start);
    }
    lines.lastAnswer = size_t(closing - begin);
    return closing == lines.starts.end() ? kNoPosition : size_t(*closing - text.data());
}

// What the end of one line says about fence runs on it, found in one pass so
// that each run on the line is judged in constant time.
struct LineTail {
    size_t end;         // the line feed, or the end of the text
    size_t spacesFrom;  // start of the spaces that end the line
    size_t lastWhite;   // last white space byte before spacesFrom
    size_t lastBrace;   // last "}" before spacesFrom - 1
};

// What a byte of a fence line tells its tail: most bytes tell nothing.
enum TailByte : uint8_t { kPlainByte, kWhiteByte, kBraceByte };
constexpr std::array<uint8_t, 256> kTailBytes = [] {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        if (isWhitespace(char(b))) table[size_t(b)] = kWhiteByte;
    table['}'] = kBraceByte;
    return table;
}();

LineTail lineTail(std::string_view text) {
    LineTail tail{};
    tail.end = std::min(text.find('\n'), text.size());
    tail.spacesFrom = tail.end;
    while (tail.spacesFrom > 0 && text[tail.spacesFrom - 1] == ' ') --tail.spacesFrom;
    tail.lastWhite = kNoPosition;
    tail.lastBrace = kNoPosition;
    for (size_t i = 0; i < tail.spacesFrom; ++i) {
        uint8_t kind = kTailBytes[static_cast<unsigned char>(text[i])];
        if (kind == kPlainByte) continue;
        if (kind == kWhiteByte) {
            tail.lastWhite = i;
        } else if (i + 1 < tail.spacesFrom) {
            tail.lastBrace = i;
        }
    }
    return tail;
}

// Where the info text starts after a fence run: the spaces after it skipped.
size_t infoStart(std::string_view text, const LineTail& tail, size_t fenceEnd) {
    size_t i = fenceEnd;
    while (i < tail.spacesFrom && text[i] == ' ') ++i;
    return i;
}

// A fence run ending at `fenceEnd` is followed by an info text in one of its
// two forms and then by nothing but spaces.
bool hasValidInfo(std::string_view text, const LineTail& tail, size_t fenceEnd) {
    size_t info = infoStart(text, tail, fenceEnd);
    if (info == tail.spacesFrom) return true;
    if (text[info] == '{') {
        // The first "}" after the brace must be the line's last non-space.
        size_t close = tail.spacesFrom - 1;
        return close > info && text[close] == '}' && (tail.lastBrace == kNoPosition || tail.lastBrace < info);
    }
    // One word: no white space before the closing spaces.
    return tail.lastWhite == kNoPosition || tail.lastWhite < info;
}

struct Fence {
    size_t runEnd;
    size_t openingEnd;    // just after the opening line's line feed
    size_t closingStart;  // kNoPosition when the fence is never closed
    LineTail tail;        // of the opening line
};

size_t blockEnd(std::string_view text, const Fence& fence) {
    return fence.closingStart == kNoPosition ? 0 : fence.closingStart + lineLength(text.substr(fence.closingStart));
}

// A complete fenced code block whose fence line is read from the start of
// `text`; closingStart is kNoPosition when there is none.
Fence completeFence(Conversion& c, std::string_view text) {
    Fence fence{0, 0, kNoPosition, {}};
    size_t start = fenceRunStart(text, 0);
    if (start == kNoPosition) return fence;
    size_t end = runEnd(text, start);
    if (end - start < 3) return fence;
    LineTail tail = lineTail(text);
    // The opening line must not be the span's last line.
    if (tail.end == text.size() || !hasValidInfo(text, tail, end)) return fence;
    fence = {end, tail.end + 1, kNoPosition, tail};
    fence.closingStart = closingLineStart(c, text, fence.openingEnd, text[start], end - start);
    return fence;
}

// Backslash escapes of ASCII punctuation and character references are
// replaced; nothing else in the info text changes.
std::string_view unescapeInfo(Conversion& c, std::string_view info) {
    // Info texts are short: a walk costs less than a search per byte.
    if (std::none_of(info.begin(), info.end(), [](char ch) { return ch == '\\' || ch == '&'; })) return info;
    std::string out;
    for (size_t i = 0; i < info.size();) {
        if (info[i] == '\\' && i + 1 < info.size() && isAsciiPunctuation(info[i + 1])) {
            out += info[i + 1];
            i += 2;
        } else if (size_t length =
                       info[i] == '&' ? appendCharacterReference(info.substr(i), ReferenceRule::Complete, out) : 0) {
            i += length;
        } else {
            out += info[i++];
        }
    }
    return keep(c, std::move(out));
}

std::string_view rawInfo(std::string_view text, const LineTail& tail, size_t fenceEnd) {
    size_t start = infoStart(text, tail, fenceEnd);
    if (start == tail.spacesFrom) return {};
    if (text[start] != '{') {
        size_t end = start;
        while (end < tail.spacesFrom && !isWhitespace(text[end])) ++end;
        return text.substr(start, end - start);
    }
    std::string_view inside = text.substr(start + 1, text.find('}', start) - start - 1);
    while (!inside.empty() && isWhitespace(inside.front())) inside.remove_prefix(1);
    while (!inside.empty() && isWhitespace(inside.back())) inside.remove_suffix(1);
    return inside;
}

void addCodeBlock(Conversion& c, int container, std::string_view literal, std::string_view info) {
    int code = addNode(c, container, Kind::CodeBlock);
    c.nodes[code].text = literal;
    setAttributes(c, code, info);
}

}  // namespace

size_t completeFenceLength(Conversion& c, std::string_view text) { return blockEnd(text, completeFence(c, text)); }

size_t fenceReachFromLine(Conversion& c, std::string_view text) {
    size_t lineEnd = text.find('\n');
    if (lineEnd == kNoPosition) return 0;
    // Positions are tried in order. A fence read from a position at or just
    // before a run (up to three spaces) has the whole run as its marker; one
    // read from inside the run has the rest of it. Most lines hold no run of
    // three, and are not looked at more closely.
    std::optional<LineTail> tail;
    std::string_view line = text.substr(0, lineEnd);
    for (size_t start = findFenceByte(line, 0); start < lineEnd; start = findFenceByte(line, start)) {
        size_t end = runEnd(text, start);
        if (end - start >= 3) {
            if (!tail) tail = lineTail(text);
            if (hasValidInfo(text, *tail, end)) {
                for (size_t length = end - start; length >= 3; --length) {
                    size_t closing = closingLineStart(c, text, lineEnd + 1, text[start], length);
                    if (closing != kNoPosition) return closing + lineLength(text.substr(closing));
                }
            }
        }
        start = end;
    }
    return 0;
}

size_t parseFencedCode(Conversion& c, int container, std::string_view text) {
    Fence fence = completeFence(c, text);
    if (fence.closingStart == kNoPosition) return 0;
    std::string_view literal = text.substr(fence.openingEnd, fence.closingStart - fence.openingEnd);
    // A first pass that gathers definitions needs only where the block ends.
    if (!c.gatheringDefinitions)
        addCodeBlock(c, container, literal, unescapeInfo(c, rawInfo(text, fence.tail, fence.runEnd)));
    return blockEnd(text, fence);
}

size_t parseIndentedCode(Conversion& c, int container, std::string_view text) {
    std::string literal;
    // A first pass that gathers definitions needs only where the block ends.
    bool gathers = !c.gatheringDefinitions;
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view line = text.substr(pos, lineLength(text.substr(pos)));
        if (isBlankLine(line)) {
            if (gathers) literal += '\n';
        } else if (line[0] == '\t') {
            if (gathers) literal += line.substr(1);
        } else if (line.starts_with("    ")) {
            if (gathers) literal += line.substr(4);
        } else {
            break;
        }
        pos += line.size();
    }
    if (!gathers) return pos;
    while (!literal.empty() && literal.back() == '\n') literal.pop_back();
    literal += '\n';
    addCodeBlock(c, container, keep(c, std::move(literal)), {});
    return pos;
}

}  // namespace md
