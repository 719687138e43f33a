#include "markdown/definitions.h"

#include <algorithm>
#include <array>

#include "markdown/block.h"
#include "markdown/bytes.h"
#include "markdown/text_index.h"

namespace md {
namespace {

// More possible labels than this before one "]:" are not listed, so that
// the list stays within a few times the input: a definition's own line has
// one "[" there.
constexpr int kLabelsPerLine = 2;

// The bytes that container prefixes are made of: the spaces and tabs of
// indentation, quote markers, list markers ("*", "+", "-", digits and ".")
// and the ":" of definitions.
constexpr std::array<bool, 256> kPrefixBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view(" \t>*+-.:0123456789")) table[b] = true;
    return table;
}();

// Whether a block may start at `open` once container prefixes are removed:
// only prefix bytes stand between it and the start of its line, the carriage
// return that ends a definition, or the "}" that ends a heading id.
bool mayStartBlock(std::string_view input, size_t open) {
    while (open > 0 && kPrefixBytes[static_cast<unsigned char>(input[open - 1])]) --open;
    return open == 0 || input[open - 1] == '\n' || input[open - 1] == '\r' || input[open - 1] == '}';
}

// A definition's label runs from a "[" to the first "]" after it, which a
// ":" follows, on one line. Block parsing removes prefixes only at line
// starts, so every definition, however deeply nested, is such a stretch of
// the input itself. Each "[" between the "]:" and the "]" or line break
// before it may open one, where a block may start. Only the "]:" from `from`
// on are listed: the blocks before it are parsed, with their definitions.
void listLabels(LookAhead& ahead, std::string_view input, size_t from) {
    std::string lowered;
    for (size_t end = input.find("]:", from); end != kNoPosition; end = input.find("]:", end + 1)) {
        int count = 0;
        for (size_t open = end; open-- > 0;) {
            char ch = input[open];
            if (ch == ']' || ch == '\n' || ch == '\r') break;
            if (ch != '[' || open + 1 == end || !mayStartBlock(input, open)) continue;
            if (++count > kLabelsPerLine) {
                ahead.anyLabelUntil = end + 1;
                break;
            }
            ahead.labels.emplace_back(labelHash(lowerCaseLabel(input.substr(open + 1, end - open - 1), lowered)), end);
        }
        if (count > 0) ahead.candidates.push_back(end);
    }
    auto& labels = ahead.labels;
    std::sort(labels.begin(), labels.end());
    // The last offset of each hash stays.
    auto sameHash = [](const auto& a, const auto& b) { return a.first == b.first; };
    std::reverse(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end(), sameHash), labels.end());
    std::reverse(labels.begin(), labels.end());
}

// The first bytes of lines that may begin or go on with a container (list
// items, quotes, indented code) or underline a heading.
constexpr std::array<bool, 256> kContainerBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view(" \t>-*+0123456789")) table[b] = true;
    return table;
}();

bool holdsFenceRun(std::string_view line) {
    return line.find("```") != kNoPosition || line.find("~~~") != kNoPosition;
}

// Up to three spaces and ">".
bool startsQuote(std::string_view line) {
    size_t i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ') ++i;
    return i < line.size() && line[i] == '>';
}

struct Stretch {
    // The furthest offset looked at where a top-level block surely starts.
    size_t sure;
    // Where the look stopped.
    size_t stop;
};

// Follows the top-level blocks from `from`, where one starts, over lines
// that hold no possible definition, without parsing them, and tells the
// furthest line that surely starts a block.
//
// After an empty line, a line starts a block unless it goes on with a
// container (list items, quotes, indented code), makes the paragraph before
// the empty line a definition term (":"), or a block before it runs on past
// empty lines. Paragraphs, headings, tables and one-line raw HTML never do,
// and containers end at such a line. What may run on is a fenced code
// block, raw HTML, a definition list or a block that starts inside a line
// after a heading id: lines that may begin one of the last three (or a
// table's caption, which runs to an empty line) end the look. Fences are
// followed as the parse follows them while no container may be open, since
// a fence line then opens its block, at a block start or inside a paragraph
// alike (a fence line with a bar may be a table row and ends the look).
// While a container may be open, a fence belongs to its item or quote, or
// it ends the container after an empty line, or a quote line's fence reaches
// on; so a fence there ends the look, unless it is indented four or more
// and no quote may take its line. The end of each fenced code block is a
// sure block start as well.
Stretch followBlocks(Conversion& pass, std::string_view input, size_t from, size_t limit) {
    Stretch stretch{from, from};
    if (from > 0 && input[from - 1] != '\n') return stretch;
    bool afterEmpty = false;
    bool containerMayBeOpen = false;
    bool quoteMayBeOpen = false;
    size_t line = from;
    while (line < limit) {
        stretch.stop = line;
        std::string_view rest = input.substr(line);
        char first = rest[0];
        if (first == '\n') {
            afterEmpty = line > from;
            ++line;
            continue;
        }
        if (afterEmpty && !kContainerBytes[static_cast<unsigned char>(first)] && first != ':') {
            stretch.sure = line;
            containerMayBeOpen = false;
            quoteMayBeOpen = false;
        }
        afterEmpty = false;
        size_t length = lineLength(rest);
        std::string_view text = rest.substr(0, length);
        if (first == ':' || (first == '<' && htmlBlockMayRunOn(text)) ||
            (first == '#' && text.find("{#") != kNoPosition) || text.starts_with("Table: "))
            return stretch;
        if (kContainerBytes[static_cast<unsigned char>(first)]) {
            containerMayBeOpen = true;
            if (startsQuote(text)) quoteMayBeOpen = true;
        }
        if (containerMayBeOpen) {
            // Indented four or more, a line is an item's or code, unless a
            // quote takes it lazily and its fence reaches on.
            bool nested = first == '\t' || text.starts_with("    ");
            if ((!nested || quoteMayBeOpen) && holdsFenceRun(text)) return stretch;
        } else if ((first == '`' || first == '~') && text.starts_with(first == '`' ? "```" : "~~~")) {
            if (text.find('|') != kNoPosition) return stretch;
            if (size_t fence = completeFenceLength(pass, rest)) {
                line += fence;
                stretch.sure = line;
                continue;
            }
        }
        line += length;
    }
    stretch.stop = line;
    return stretch;
}

// A stretch shorter than this is parsed rather than looked at.
constexpr size_t kShortestSkip = 2048;

// Moves `ahead.known` over the blocks before the next possible definition,
// as far as where they start is sure without parsing them.
void skipStretch(LookAhead& ahead, std::string_view input) {
    size_t known = ahead.known;
    if (known < ahead.lookedUntil) return;
    auto& candidates = ahead.candidates;
    while (ahead.nextCandidate < candidates.size() && candidates[ahead.nextCandidate] < known) ++ahead.nextCandidate;
    // The look may reach the line of the next possible definition, which
    // it passes over only inside fenced code.
    size_t limit = ahead.nextCandidate < candidates.size() ? candidates[ahead.nextCandidate] : input.size();
    if (limit < known + kShortestSkip) return;
    Stretch stretch = followBlocks(ahead.pass, input, known, limit);
    ahead.lookedUntil = stretch.stop + 1;
    ahead.known = stretch.sure;
}

}  // namespace

void startLookAhead(LookAhead& ahead, Conversion& c, std::string_view input) {
    Conversion& pass = ahead.pass;
    pass.input = input;
    pass.gatheringDefinitions = true;
    pass.definitionsOwner = &c;
    ahead.document = newNode(pass, Kind::Document);
    enterSpan(pass, input);
    c.lookAhead = &ahead;
}

void settleDefinitions(Conversion& c, uint64_t hash) {
    LookAhead& ahead = *c.lookAhead;
    std::string_view input = ahead.pass.input;
    // Labels are listed at the first lookup, and only for what is ahead of
    // it: where definitions come before their uses, that is nothing at all.
    if (!ahead.listed) {
        ahead.listed = true;
        listLabels(ahead, input, ahead.known);
        if (ahead.labels.empty() && ahead.anyLabelUntil == 0) {
            c.lookAhead = nullptr;
            return;
        }
    }
    size_t until = ahead.anyLabelUntil;
    auto it = std::lower_bound(ahead.labels.begin(), ahead.labels.end(), std::pair<uint64_t, size_t>(hash, 0));
    if (it != ahead.labels.end() && it->first == hash) until = std::max(until, it->second + 1);
    while (ahead.known < until && ahead.known < input.size()) {
        if (input[ahead.known] == '\n') {
            ++ahead.known;
            continue;
        }
        skipStretch(ahead, input);
        if (ahead.known >= until || ahead.known >= input.size()) break;
        if (input[ahead.known] == '\n') continue;
        ahead.known += parseBlock(ahead.pass, ahead.document, input.substr(ahead.known));
        dropWrittenBlocks(ahead.pass, ahead.document);
    }
}

}  // namespace md
