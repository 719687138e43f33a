#include "markdown/inline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "markdown/byte_search.h"
#include "markdown/bytes.h"
#include "markdown/text_index.h"

namespace md {
namespace {

// A memo slot whose answer has not been worked out yet.
constexpr size_t kUnknown = kNoPosition - 1;

bool isTagNameByte(char ch) { return isAsciiAlnum(ch) || ch == '.' || ch == '+' || ch == '-'; }

bool isEscapable(char ch) {
    static constexpr std::string_view kEscapable = "\\`*_{}[]()#+-.!:|&<>~^";
    return kEscapable.find(ch) != kNoPosition;
}

Sought soughtByte(char ch) {
    switch (ch) {
        case '*': return Star;
        case '_': return Underscore;
        case '~': return Tilde;
        case '`': return Backtick;
        case '[': return OpenBracket;
        case ']': return CloseBracket;
        case '(': return OpenParen;
        default: return CloseAngle;  // '>'
    }
}

// Closer-search results, per target byte, for one delimiter character.
// Offsets into an inline text fit 32 bits; the two largest values stand for
// "none" and "not worked out yet".
struct DelimiterMemo {
    // The first candidate of a search reaching this target byte, or none.
    std::vector<uint32_t> candidate;
    // The first candidate followed by another delimiter, or none.
    std::vector<uint32_t> doubled;
};
constexpr uint32_t kMemoNone = UINT32_MAX;
constexpr uint32_t kMemoUnknown = UINT32_MAX - 1;

uint32_t toMemo(size_t position) { return position == kNoPosition ? kMemoNone : uint32_t(position); }
size_t fromMemo(uint32_t entry) { return entry == kMemoNone ? kNoPosition : size_t(entry); }

struct BacktickRun {
    size_t start;
    size_t length;
};

// The memos that keep repeated searches from rescanning a slice. Only a
// slice whose searches run long needs them, and a slice is parsed for every
// text, emphasis and link text: they are made on first use.
struct SliceMemos {
    // Thousands of unclosed "*", "_" or "~", or of escaped ones, would
    // otherwise each walk their closer search to the end of the text.
    std::array<DelimiterMemo, 3> delimiters;
    // Thousands of unclosed backtick runs would each scan to the end for a
    // closing run: the runs of the slice and the longest run from each on.
    std::vector<BacktickRun> backtickRuns;
    std::vector<size_t> longestRunFrom;
};

// The state of parsing one slice: the slice, where it lies in the indexed
// text, and its memos.
struct Scan {
    Scan(Conversion& conversion, std::string_view slice, TextIndex& textIndex, size_t offset)
        : c(conversion), text(slice), index(textIndex), base(offset) {}

    Conversion& c;
    std::string_view text;
    TextIndex& index;
    size_t base;

    std::unique_ptr<SliceMemos> memos;
    bool backticksListed = false;
    SliceMemos& memo() {
        if (!memos) memos = std::make_unique<SliceMemos>();
        return *memos;
    }
    // A delimiter memo, or null while there is none.
    std::vector<uint32_t>* delimiterMemo(int which, bool doubled) {
        if (!memos) return nullptr;
        std::vector<uint32_t>& memo = doubled ? memos->delimiters[which].doubled : memos->delimiters[which].candidate;
        return memo.empty() ? nullptr : &memo;
    }
    // Where the text not yet placed starts: everything before it belongs to
    // a construct found or to a text run already placed.
    size_t pending = 0;
    // A long run of spaces not ending in a line feed is retried at every space.
    size_t spacesFrom = 0;
    size_t spacesTo = 0;
    // Thousands of unclosed "<!--" would each search to the end for "-->".
    size_t commentSearchFrom = kNoPosition;
    size_t commentEnd = kNoPosition;

    // The next position at or after `from` holding `sought`, or kNoPosition.
    size_t find(Sought sought, size_t from) {
        size_t found = nextOf(index, sought, base + from, base + text.size());
        return found == kNoPosition ? kNoPosition : found - base;
    }
    size_t find(char ch, size_t from) { return find(soughtByte(ch), from); }
};

using Recognizer = Match (*)(Scan&, size_t);

void parseSlice(Scan& scan, int container);

int textNode(Conversion& c, std::string_view bytes) {
    int node = newNode(c, Kind::Text);
    c.nodes[node].text = bytes;
    return node;
}

// Parses part of the slice one level deeper into `container`.
void parseNested(Scan& outer, int container, size_t start, size_t end) {
    Scan inner(outer.c, outer.text.substr(start, end - start), outer.index, outer.base + start);
    parseSlice(inner, container);
}

// ---- Hard breaks ----

// Trailing spaces before a line feed: two or more make a hard break, a single
// one is dropped so the line feed stays a soft break.
Match matchSpaces(Scan& s, size_t pos) {
    if (pos >= s.spacesFrom && pos < s.spacesTo) return {};
    std::string_view text = s.text;
    size_t end = pos;
    while (end < text.size() && text[end] == ' ') ++end;
    if (end == text.size() || text[end] != '\n') {
        s.spacesFrom = pos;
        s.spacesTo = end;
        return {};
    }
    if (end - pos == 1) return {1, kNone};
    return {end - pos + 1, newNode(s.c, Kind::HardBreak)};
}

// ---- Backslash escapes ----

Match matchBackslash(Scan& s, size_t pos) {
    std::string_view text = s.text;
    if (pos + 1 == text.size()) return {1, kNone};
    char next = text[pos + 1];
    if (next == '\n') return {2, newNode(s.c, Kind::HardBreak)};
    if (!isEscapable(next)) return {};
    // The character stands alone, so smart punctuation never joins it to
    // its neighbours.
    return {2, textNode(s.c, text.substr(pos + 1, 1))};
}

// ---- Entity references ----

// Kept as text, so the ampersand is escaped when written; only "&amp;"
// shows as an ampersand.
Match matchEntity(Scan& s, size_t pos) {
    std::string_view text = s.text;
    size_t end = pos + 1;
    if (end < text.size() && text[end] == '#') ++end;
    while (end < text.size() && isAsciiAlnum(text[end])) ++end;
    if (end == text.size() || text[end] != ';') return {};
    std::string_view reference = text.substr(pos, end + 1 - pos);
    return {reference.size(), textNode(s.c, reference == "&amp;" ? reference.substr(0, 1) : reference)};
}

// ---- Code spans ----

void listBacktickRuns(Scan& s) {
    s.backticksListed = true;
    std::string_view text = s.text;
    SliceMemos& memo = s.memo();
    for (size_t pos = s.find(Backtick, 0); pos != kNoPosition; pos = s.find(Backtick, pos)) {
        size_t start = pos;
        while (pos < text.size() && text[pos] == '`') ++pos;
        memo.backtickRuns.push_back({start, pos - start});
    }
    memo.longestRunFrom.resize(memo.backtickRuns.size());
    size_t longest = 0;
    for (size_t i = memo.backtickRuns.size(); i-- > 0;) {
        longest = std::max(longest, memo.backtickRuns[i].length);
        memo.longestRunFrom[i] = longest;
    }
}

std::string_view trimSpaces(std::string_view content) {
    size_t start = content.find_first_not_of(' ');
    if (start == kNoPosition) return {};
    return content.substr(start, content.find_last_not_of(' ') - start + 1);
}

Match codeSpan(Scan& s, size_t pos, size_t openEnd, size_t closeStart) {
    size_t length = openEnd - pos;
    size_t consumed = closeStart + length - pos;
    std::string_view content = trimSpaces(s.text.substr(openEnd, closeStart - openEnd));
    if (content.empty()) return {consumed, kNone};
    int node = newNode(s.c, Kind::CodeSpan);
    s.c.nodes[node].text = content;
    return {consumed, node};
}

// The first later run at least as long as the opening one, looked for within
// kDirectScan bytes: its start, kNoPosition when there is none, or kUnknown when
// the window ends first.
size_t nearbyClosingRun(std::string_view text, size_t openEnd, size_t length) {
    size_t limit = std::min(text.size(), openEnd + kDirectScan);
    for (size_t i = openEnd; i < limit; ++i) {
        auto* backtick = static_cast<const char*>(std::memchr(text.data() + i, '`', limit - i));
        if (backtick == nullptr) break;
        i = size_t(backtick - text.data());
        size_t start = i;
        while (i < limit && text[i] == '`') ++i;
        if (i == limit && limit < text.size()) return kUnknown;
        if (i - start >= length) return start;
    }
    return limit == text.size() ? kNoPosition : kUnknown;
}

Match matchCodeSpan(Scan& s, size_t pos) {
    if (!s.backticksListed) {
        // A long run is retried at each of its bytes: the listing measures
        // it once.
        std::string_view text = s.text;
        size_t openLimit = std::min(text.size(), pos + kDirectScan);
        size_t openEnd = pos;
        while (openEnd < openLimit && text[openEnd] == '`') ++openEnd;
        size_t closeStart =
            openEnd < text.size() && text[openEnd] == '`' ? kUnknown : nearbyClosingRun(text, openEnd, openEnd - pos);
        if (closeStart == kNoPosition) return {};
        if (closeStart != kUnknown) return codeSpan(s, pos, openEnd, closeStart);
        listBacktickRuns(s);
    }
    const std::vector<BacktickRun>& runs = s.memos->backtickRuns;
    // The run holding `pos`; a failed run is retried one byte later.
    size_t run = size_t(std::upper_bound(runs.begin(), runs.end(), pos,
                                         [](size_t p, const BacktickRun& r) { return p < r.start; }) -
                        runs.begin()) -
                 1;
    size_t openEnd = runs[run].start + runs[run].length;
    size_t length = openEnd - pos;
    if (run + 1 == runs.size() || s.memos->longestRunFrom[run + 1] < length) return {};
    size_t closing = run + 1;
    while (runs[closing].length < length) ++closing;
    return codeSpan(s, pos, openEnd, runs[closing].start);
}

// ---- Emphasis, strong emphasis and deleted text ----

int delimiterIndex(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }


// The next byte at or after `from` that a closer search for `c` stops at.
// The bytes close by are looked at once for all three targets; only a far
// one is looked up in the tables.
size_t nextTarget(Scan& s, char c, size_t from) {
    std::string_view text = s.text;
    size_t limit = std::min(text.size(), from + kDirectScan);
    for (size_t i = from; i < limit; ++i) {
        if (text[i] == c || text[i] == '`' || text[i] == '[') return i;
    }
    if (limit == text.size()) return kNoPosition;
    return std::min({s.find(c, limit), s.find(Backtick, limit), s.find(OpenBracket, limit)});
}

// One step of the closer search at the target byte `at`: either it ends
// (with a candidate or kNoPosition) or it goes on at the next target byte.
struct SearchStep {
    bool ends;
    size_t position;
};

// A bracket hides the delimiters inside it when a second bracketed or
// parenthesised part follows; otherwise its first delimiter may close.
SearchStep bracketStep(Scan& s, char c, size_t at) {
    size_t close = s.find(CloseBracket, at + 1);
    size_t firstInside = s.find(c, at + 1);
    size_t fallback = firstInside < close ? firstInside : kNoPosition;
    if (close == kNoPosition) return {true, fallback};
    size_t after = s.find(NonBlank, close + 1);
    if (after == kNoPosition) return {true, fallback};
    char opener = s.text[after];
    if (opener == '[' || opener == '(') {
        size_t second = s.find(opener, after + 1);
        if (fallback == kNoPosition) {
            size_t bare = s.find(c, after + 1);
            if (bare < second) return {true, bare};
        }
        if (second == kNoPosition) return {true, fallback};
        return {false, nextTarget(s, c, second + 1)};
    }
    if (fallback != kNoPosition) return {true, fallback};
    return {false, nextTarget(s, c, after)};
}

SearchStep searchStep(Scan& s, char c, size_t at) {
    std::string_view text = s.text;
    if (at > 0 && text[at - 1] == '\\') return {false, nextTarget(s, c, at + 1)};
    if (text[at] == c) return {true, at};
    if (text[at] == '`') {
        // A delimiter inside a closed code span never closes; in an
        // unclosed one, the first may.
        size_t closing = s.find(Backtick, at + 1);
        if (closing == kNoPosition) return {true, s.find(c, at + 1)};
        return {false, nextTarget(s, c, closing + 1)};
    }
    return bracketStep(s, c, at);
}

// Most closer searches end a few target bytes on, so they are walked
// without a memo: a slice whose searches stay short never allocates one.
// A walk that takes more steps gives up (ends false) and the caller builds
// the memo, so each search costs at most these steps before the memo keeps
// the whole parse linear.
constexpr int kDirectSteps = 16;

template <class Step>
SearchStep directSearch(Scan& s, char c, size_t from, Step step) {
    size_t at = nextTarget(s, c, from);
    for (int steps = 0; steps < kDirectSteps; ++steps) {
        if (at == kNoPosition) return {true, kNoPosition};
        SearchStep next = step(at);
        if (next.ends) return next;
        at = next.position;
    }
    return {false, kNoPosition};
}

// The first closing candidate for `c` at or after `from`, or kNoPosition. Every
// target byte the search passes through leads to the same candidate, so all
// of them remember it.
size_t firstCandidate(Scan& s, char c, size_t from) {
    int which = delimiterIndex(c);
    std::vector<uint32_t>* kept = s.delimiterMemo(which, false);
    if (kept == nullptr) {
        SearchStep walk = directSearch(s, c, from, [&](size_t at) { return searchStep(s, c, at); });
        if (walk.ends) return walk.position;
        kept = &s.memo().delimiters[which].candidate;
        kept->assign(s.text.size(), kMemoUnknown);
    }
    std::vector<uint32_t>& memo = *kept;
    std::vector<size_t>& path = s.index.path;
    path.clear();
    size_t at = nextTarget(s, c, from);
    size_t result = kNoPosition;
    while (at != kNoPosition) {
        if (memo[at] != kMemoUnknown) {
            result = fromMemo(memo[at]);
            break;
        }
        path.push_back(at);
        SearchStep step = searchStep(s, c, at);
        if (step.ends) {
            result = step.position;
            break;
        }
        at = step.position;
    }
    for (size_t passed : path) memo[passed] = toMemo(result);
    return result;
}

// The first candidate at or after `from` that another `c` follows, skipping
// lone ones, or kNoPosition. Memoised like firstCandidate.
size_t firstDoubledCandidate(Scan& s, char c, size_t from) {
    std::string_view text = s.text;
    int which = delimiterIndex(c);
    std::vector<uint32_t>* kept = s.delimiterMemo(which, true);
    if (kept == nullptr) {
        SearchStep walk = directSearch(s, c, from, [&](size_t at) {
            size_t candidate = firstCandidate(s, c, at);
            if (candidate == kNoPosition) return SearchStep{true, kNoPosition};
            if (candidate + 1 < text.size() && text[candidate + 1] == c) return SearchStep{true, candidate};
            return SearchStep{false, nextTarget(s, c, candidate + 1)};
        });
        if (walk.ends) return walk.position;
        kept = &s.memo().delimiters[which].doubled;
        kept->assign(text.size(), kMemoUnknown);
    }
    std::vector<uint32_t>& memo = *kept;
    std::vector<size_t>& path = s.index.doubledPath;
    path.clear();
    size_t at = nextTarget(s, c, from);
    size_t result = kNoPosition;
    while (at != kNoPosition) {
        if (memo[at] != kMemoUnknown) {
            result = fromMemo(memo[at]);
            break;
        }
        path.push_back(at);
        size_t candidate = firstCandidate(s, c, at);
        if (candidate == kNoPosition) break;
        if (candidate + 1 < text.size() && text[candidate + 1] == c) {
            result = candidate;
            break;
        }
        at = nextTarget(s, c, candidate + 1);
    }
    for (size_t passed : path) memo[passed] = toMemo(result);
    return result;
}

Match styled(Scan& s, Kind kind, size_t contentStart, size_t contentEnd, size_t consumed) {
    int node = newNode(s.c, kind);
    parseNested(s, node, contentStart, contentEnd);
    return {consumed, node};
}

Match matchSingle(Scan& s, size_t pos, char c) {
    std::string_view text = s.text;
    size_t candidate = firstCandidate(s, c, pos + 1);
    if (candidate == kNoPosition || isWhitespace(text[candidate - 1])) return {};
    if (candidate + 1 < text.size()) {
        char after = text[candidate + 1];
        // No emphasis inside words.
        if (after == c || !(isWhitespace(after) || isAsciiPunctuation(after))) return {};
    }
    return styled(s, Kind::Emphasis, pos + 1, candidate, candidate + 1 - pos);
}

Match matchDouble(Scan& s, size_t pos, char c) {
    size_t candidate = firstDoubledCandidate(s, c, pos + 2);
    if (candidate == kNoPosition || isWhitespace(s.text[candidate - 1])) return {};
    return styled(s, c == '~' ? Kind::Deleted : Kind::Strong, pos + 2, candidate, candidate + 2 - pos);
}

Match matchTriple(Scan& s, size_t pos, char c) {
    std::string_view text = s.text;
    size_t candidate = firstCandidate(s, c, pos + 3);
    if (candidate == kNoPosition || isWhitespace(text[candidate - 1])) return {};
    if (candidate + 2 >= text.size() || text[candidate + 1] != c || text[candidate + 2] != c) return {};
    int strong = newNode(s.c, Kind::Strong);
    int emphasis = addNode(s.c, strong, Kind::Emphasis);
    parseNested(s, emphasis, pos + 3, candidate);
    return {candidate + 3 - pos, strong};
}

// A run of one, two or three delimiters opens; a longer run is retried one
// byte later as a shorter one. Three tildes never open.
Match matchEmphasis(Scan& s, size_t pos) {
    std::string_view text = s.text;
    char c = text[pos];
    size_t left = text.size() - pos;
    if (left > 2 && text[pos + 1] != c) {
        if (isWhitespace(text[pos + 1])) return {};
        return matchSingle(s, pos, c);
    }
    if (left > 3 && text[pos + 1] == c && text[pos + 2] != c) {
        if (isWhitespace(text[pos + 2])) return {};
        return matchDouble(s, pos, c);
    }
    if (left > 4 && text[pos + 1] == c && text[pos + 2] == c && text[pos + 3] != c) {
        if (c == '~' || isWhitespace(text[pos + 3])) return {};
        return matchTriple(s, pos, c);
    }
    return {};
}

// ---- Raw inline HTML ----

Match rawHtml(Scan& s, size_t pos, size_t end) {
    int node = newNode(s.c, Kind::RawHtml);
    s.c.nodes[node].text = s.text.substr(pos, end - pos);
    return {end - pos, node};
}

// The end of the first "-->" at or after `from`, or kNoPosition.
size_t commentCloseEnd(Scan& s, size_t from) {
    bool known = s.commentSearchFrom != kNoPosition && from >= s.commentSearchFrom &&
                 (s.commentEnd == kNoPosition || from + 3 <= s.commentEnd);
    if (!known) {
        size_t close = s.text.find("-->", from);
        s.commentSearchFrom = from;
        s.commentEnd = close == kNoPosition ? kNoPosition : close + 3;
    }
    return s.commentEnd;
}

Match matchAngle(Scan& s, size_t pos) {
    std::string_view text = s.text;
    if (text.size() - pos >= 5 && text.compare(pos, 4, "<!--") == 0) {
        // The ">" of the closing "-->" is the sixth byte or later.
        size_t end = commentCloseEnd(s, pos + 3);
        if (end != kNoPosition) return rawHtml(s, pos, end);
    }
    size_t nameEnd = pos + 1;
    if (nameEnd < text.size() && text[nameEnd] == '/') ++nameEnd;
    if (nameEnd == text.size() || !isAsciiAlnum(text[nameEnd])) return {};
    while (nameEnd < text.size() && isTagNameByte(text[nameEnd])) ++nameEnd;
    size_t searchFrom = nameEnd;
    if (nameEnd < text.size() && (text[nameEnd] == '@' || text[nameEnd] == ':')) {
        AutolinkAttempt autolink = matchAngleAutolink(s.c, text, pos, nameEnd);
        if (autolink.match.consumed != 0) return autolink.match;
        if (autolink.tagSearchFrom == kNoPosition) return {};
        searchFrom = autolink.tagSearchFrom;
    }
    size_t close = s.find(CloseAngle, searchFrom);
    if (close == kNoPosition) return {};
    return rawHtml(s, pos, close + 1);
}

// ---- Bare addresses ----

// Found at their ":": the address starts at its prefix, which must lie in
// the text not yet placed (the prefix's letters start nothing, so no
// construct found since could have begun inside it).
Match matchColon(Scan& s, size_t pos) {
    size_t start = bareAddressStart(s.text, pos);
    if (start == kNoPosition || start < s.pending) return {};
    Match match = matchBareAddress(s.c, s.text, start);
    match.before = pos - start;
    return match;
}

// ---- The scanning loop ----

template <Match (*recognize)(Conversion&, std::string_view, size_t)>
Match linkRecognizer(Scan& s, size_t pos) {
    return recognize(s.c, s.text, pos);
}

constexpr std::array<Recognizer, 256> makeTriggers() {
    std::array<Recognizer, 256> table{};
    table[' '] = matchSpaces;
    table['*'] = matchEmphasis;
    table['_'] = matchEmphasis;
    table['~'] = matchEmphasis;
    table['`'] = matchCodeSpan;
    table['\\'] = matchBackslash;
    table['&'] = matchEntity;
    table['<'] = matchAngle;
    table['['] = linkRecognizer<matchLink>;
    table['!'] = linkRecognizer<matchImage>;
    table['^'] = linkRecognizer<matchCaretLink>;
    table[':'] = matchColon;
    return table;
}
constexpr std::array<Recognizer, 256> kTriggers = makeTriggers();

// Whether a byte, given whether the byte after it is a space or a line
// feed, plainly starts nothing. A space between words is the commonest
// trigger by far: the scanning loop passes over it, like every other byte,
// in one table read.
constexpr std::array<bool, 256> makeBlankNext() {
    std::array<bool, 256> table{};
    table[' '] = table['\n'] = true;
    return table;
}
constexpr std::array<bool, 256> kBlankNext = makeBlankNext();

// Built at start-up: the sanitizers make function addresses no constants.
std::array<bool, 256 * 2> makePlain() {
    std::array<bool, 256 * 2> table{};
    for (int b = 0; b < 256; ++b) {
        for (int blankNext = 0; blankNext < 2; ++blankNext) {
            table[b * 2 + blankNext] = b == ' ' ? !blankNext : kTriggers[b] == nullptr;
        }
    }
    return table;
}
const std::array<bool, 256 * 2> kPlain = makePlain();

}  // namespace

size_t nextCandidateScalar(const char* bytes, size_t size, size_t pos) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (; pos < size; ++pos) {
        // Plain even before a blank: no trigger and no space. A space
        // starts something before a blank, or as the last byte.
        if (kPlain[at(pos) * 2 + 1]) continue;
        if (at(pos) != ' ' || pos + 1 == size || kBlankNext[at(pos + 1)]) return pos;
    }
    return pos;
}

namespace {

void parseSlice(Scan& scan, int container) {
    Conversion& c = scan.c;
    std::string_view text = scan.text;
    if (c.inlineDepth >= kMaxInlineDepth || text.empty()) return;
    ++c.inlineDepth;
    // The top-level inlines of a text written as it is parsed go to the
    // writer one by one; their nodes, and all made since, are dropped after.
    InlineSink* sink = c.inlineDepth == 1 ? c.inlineSink : nullptr;
    size_t nodeMark = c.nodes.size();
    size_t attributeMark = c.attributes.size();
    auto place = [&](int node) {
        if (sink == nullptr) {
            appendChild(c, container, node);
            return;
        }
        sink->take(sink->context, node);
    };
    // A text run goes to the writer without a node of its own.
    auto placeText = [&](std::string_view run) {
        if (sink == nullptr) {
            appendChild(c, container, textNode(c, run));
            return;
        }
        sink->takeText(sink->context, run);
    };
    auto dropPlaced = [&] {
        if (sink == nullptr) return;
        c.nodes.shrink(nodeMark);
        c.attributes.resize(attributeMark);
    };
    size_t& pending = scan.pending;
    size_t pos = 0;
    const char* bytes = text.data();
    size_t size = text.size();
    CandidateSearch candidates(bytes, size);
    while (pos < size) {
        pos = candidates.next(pos);
        if (pos == size) break;
        Match match = kTriggers[static_cast<unsigned char>(bytes[pos])](scan, pos);
        if (match.consumed == 0) {
            ++pos;
            continue;
        }
        size_t start = pos - match.before;
        // An empty run would write nothing, so it is left out of the tree.
        if (start > pending) placeText(text.substr(pending, start - pending));
        if (match.node != kNone) place(match.node);
        dropPlaced();
        pos = start + match.consumed;
        pending = pos;
    }
    if (pending < text.size()) {
        std::string_view last = text.substr(pending);
        if (last.back() == '\n') last.remove_suffix(1);
        if (!last.empty()) placeText(last);
        dropPlaced();
    }
    --c.inlineDepth;
}

}  // namespace

void parseInlines(Conversion& c, int container, std::string_view text) {
    // The index of an inline text holds 32-bit offsets. A single paragraph,
    // heading or cell of 4 GiB or more cannot be indexed: its conversion
    // fails as one that does not fit in memory.
    if (text.size() >= kMaxIndexedText) throw std::bad_alloc();
    // A link text is parsed while its outer text still is: it is a slice of
    // that text and reads the same index.
    size_t offset = 0;
    TextIndex& index = c.inlineDepth == 0 ? startText(c, text) : indexFor(c, text, offset);
    Scan scan(c, text, index, offset);
    parseSlice(scan, container);
}

}  // namespace md
