#include "markdown/text_index.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <memory>

#include "markdown/byte_search.h"
#include "markdown/bytes.h"
#include "markdown/definitions.h"

namespace md {
namespace {

constexpr uint32_t kNo = UINT32_MAX;

size_t position(uint32_t p) { return p == kNo ? kNoPosition : size_t(p); }

// Appends the simple lower-case form of the code point at `i` and returns its
// length; a byte that does not start valid UTF-8 is copied alone.
size_t appendLowerCodePoint(std::string_view bytes, size_t i, std::string& out) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
        out += (byte >= 'A' && byte <= 'Z') ? char(byte + 32) : char(byte);
        return 1;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data() + i),
                                               utf8proc_ssize_t(bytes.size() - i), &cp);
    if (length <= 0) {
        out += char(byte);
        return 1;
    }
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(cp), encoded);
    out.append(reinterpret_cast<const char*>(encoded), size_t(written));
    return size_t(length);
}

// The first position at or after `from` that `next` holds, or kNoPosition;
// `from` may be the text's end.
size_t nextIn(const Occurrences& next, size_t from, size_t size) {
    return from >= size ? kNoPosition : next.nextFrom(from);
}

// The levels a text reaches, where level(j) is the sum of the steps before j.
struct LevelRange {
    int32_t lowest = 0;
    int32_t highest = 0;
    int32_t last = 0;  // level(n)
};

template <class Step>
LevelRange levelRange(size_t n, Step step) {
    LevelRange range;
    for (size_t i = 0; i < n; ++i) {
        range.last += step(i);
        range.lowest = std::min(range.lowest, range.last);
        range.highest = std::max(range.highest, range.last);
    }
    return range;
}

// With `step(i)` in {-1, 0, +1}: drop(s) is the first j > s whose level is
// one below level(s), or kNo. That is where a scan starting at s with a
// count of one first reaches zero. Each s from n down to 0 is handed to
// `record(s, drop(s))`, which keeps only the ones it will look up.
//
// Scanning leftwards, the smallest index seen so far at each level is kept
// only for the current level and those below it down to the lowest level
// seen yet: one above the current level is written again before it could be
// read. So thousands of unclosed openers, whose levels only fall leftwards,
// keep one entry, not one per level.
template <class Step, class Record>
void nextDrops(size_t n, Step step, Record record) {
    // latest[top] is the current level's; latest[top - 1], the level's below.
    // Left uninitialised, so that only the pages of the levels in use are
    // touched.
    LevelRange range = levelRange(n, step);
    std::unique_ptr<uint32_t[]> latest(new uint32_t[size_t(range.highest - range.lowest) + 2]);
    size_t top = 0;
    latest[0] = kNo;
    for (size_t s = n + 1; s-- > 0;) {
        if (s < n) {
            int change = step(s);
            if (change < 0) {
                ++top;
            } else if (change > 0) {
                if (top > 0) {
                    --top;
                } else {
                    latest[0] = kNo;
                }
            }
        }
        record(s, top > 0 ? latest[top - 1] : kNo);
        latest[top] = uint32_t(s);
    }
}

// The mirror image: rise[e] is the last k < e whose level is one below
// level(e), or kNo. Walking backwards from e with a count of one, byte k is
// the opener that brings the count to zero.
template <class Step>
void previousDrops(Positions& rise, size_t n, Step step) {
    LevelRange range = levelRange(n, step);
    int32_t lowest = range.lowest;
    Positions latest(size_t(range.highest - lowest) + 2, kNo);
    rise.resize(n + 1);
    int32_t level = 0;
    for (size_t e = 0; e <= n; ++e) {
        size_t slot = size_t(level - lowest + 1);
        rise[e] = latest[slot - 1];
        latest[slot] = uint32_t(e);
        if (e < n) level += step(e);
    }
}

// Polynomial hashes modulo 2^61 - 1 make a label lookup cost the same for
// every length; a hit is confirmed by comparing the bytes.
constexpr uint64_t kHashModulus = (uint64_t(1) << 61) - 1;
constexpr uint64_t kHashBase = 1000003;

uint64_t mulMod(uint64_t a, uint64_t b) {
    __uint128_t product = __uint128_t(a) * b;
    uint64_t r = uint64_t(product & kHashModulus) + uint64_t(product >> 61);
    return r >= kHashModulus ? r - kHashModulus : r;
}

uint64_t addByte(uint64_t hash, char byte) {
    uint64_t r = mulMod(hash, kHashBase) + static_cast<unsigned char>(byte) + 1;
    return r >= kHashModulus ? r - kHashModulus : r;
}

uint64_t hashOf(std::string_view bytes) {
    uint64_t hash = 0;
    for (char byte : bytes) hash = addByte(hash, byte);
    return hash;
}

void buildBrackets(TextIndex& t) {
    std::string_view s = t.text;
    auto counted = [&](size_t i) { return i == 0 || s[i - 1] != '\\'; };
    t.closingBracket.resize(s.size() + 1);
    nextDrops(
        s.size(),
        [&](size_t i) {
            if (!counted(i)) return 0;
            return s[i] == '[' ? 1 : s[i] == ']' ? -1 : 0;
        },
        [&](size_t at, uint32_t drop) { t.closingBracket[at] = drop; });
    markBuilt(t, Brackets);
}

// Every scan that skips escaped bytes starts right after a byte that is no
// backslash, so one pass from the start of the text agrees with each of them.
void buildEscaped(TextIndex& t) {
    if (isBuilt(t, Escaped)) return;
    std::string_view s = t.text;
    t.escaped.assign(s.size(), false);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (!t.escaped[i] && s[i] == '\\') t.escaped[i + 1] = true;
    }
    markBuilt(t, Escaped);
}

void buildDestinations(TextIndex& t) {
    buildEscaped(t);
    std::string_view s = t.text;
    auto plain = [&](size_t i, char ch) { return s[i] == ch && !t.escaped[i]; };
    // A destination is looked up only by the "(" before it, so the closing
    // parenthesis is kept for each "(" alone, by its rank among them: the
    // table costs four bytes per "(", not per byte of text.
    size_t words = (s.size() + 63) / 64;
    t.openParens.resize(words);
    t.openParensBefore.resize(words);
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        uint64_t word = 0;
        size_t start = w * 64;
        size_t end = std::min(s.size(), start + 64);
        for (size_t i = start; i < end; ++i) word |= uint64_t(plain(i, '(') ? 1 : 0) << (i - start);
        t.openParens[w] = word;
        t.openParensBefore[w] = count;
        count += uint32_t(__builtin_popcountll(word));
    }
    t.closingParen.resize(count);
    uint32_t rank = count;
    nextDrops(
        s.size(), [&](size_t i) { return plain(i, '(') ? 1 : plain(i, ')') ? -1 : 0; },
        [&](size_t at, uint32_t drop) {
            if (at > 0 && (t.openParens[(at - 1) >> 6] >> ((at - 1) & 63) & 1) != 0) t.closingParen[--rank] = drop;
        });
    t.nextApostrophe.fill(s.size(), [&](size_t i) { return plain(i, '\''); });
    t.nextDoubleQuote.fill(s.size(), [&](size_t i) { return plain(i, '"'); });
    t.nextParen.fill(s.size(), [&](size_t i) { return plain(i, ')'); });
    markBuilt(t, Destinations);
}

// Labels taken from link text read each line feed as a space, or drop it
// after a space; the other labels looked up never hold a line feed.
void buildLabels(TextIndex& t) {
    std::string_view s = t.text;
    t.lowered.clear();
    t.lowered.reserve(s.size());
    t.loweredAt.assign(s.size() + 1, 0);
    for (size_t i = 0; i < s.size();) {
        t.loweredAt[i] = uint32_t(t.lowered.size());
        if (s[i] == '\n') {
            if (i == 0 || s[i - 1] != ' ') t.lowered += ' ';
            ++i;
            continue;
        }
        size_t length = appendLowerCodePoint(s, i, t.lowered);
        for (size_t k = 1; k < length; ++k) t.loweredAt[i + k] = uint32_t(t.lowered.size());
        i += length;
    }
    t.loweredAt[s.size()] = uint32_t(t.lowered.size());
    t.prefixHash.assign(t.lowered.size() + 1, 0);
    t.power.assign(t.lowered.size() + 1, 1);
    for (size_t i = 0; i < t.lowered.size(); ++i) {
        t.prefixHash[i + 1] = addByte(t.prefixHash[i], t.lowered[i]);
        t.power[i + 1] = mulMod(t.power[i], kHashBase);
    }
    markBuilt(t, Labels);
}

uint32_t findDefinitionIndex(const Conversion& c, uint64_t hash, std::string_view key) {
    return c.definitionsByHash.find(hash, [&](uint32_t index) { return c.definitions[index].key == key; });
}

// Adds the definitions recorded since the last lookup to the table. A later
// definition of a label replaces the earlier one and is left out.
void indexDefinitions(Conversion& c) {
    auto& definitions = c.definitions;
    auto same = [&](uint32_t found, uint32_t added) { return definitions[found].key == definitions[added].key; };
    auto repeat = [&](uint32_t found, uint32_t added) {
        definitions[found].destination = definitions[added].destination;
        definitions[found].title = definitions[added].title;
        definitions[added].key = {};
    };
    auto hash = [&](uint32_t index) { return hashOf(definitions[index].key); };
    c.definitionsByHash.insertAll(uint32_t(c.indexedDefinitions), uint32_t(definitions.size()), hash, same, repeat);
    c.indexedDefinitions = definitions.size();
}

}  // namespace

uint64_t labelHash(std::string_view label) { return hashOf(label); }

void recordDefinition(Conversion& c, std::string_view key, const Reference& reference) {
    std::string_view destination = removeBackslashes(c, reference.destination, true);
    c.definitions.push_back(Definition{key, destination, reference.title});
}

std::string_view lowerCaseLabel(std::string_view label, std::string& out) {
    out.clear();
    for (size_t i = 0; i < label.size();) i += appendLowerCodePoint(label, i, out);
    return out;
}

std::string_view removeBackslashes(Conversion& c, std::string_view text, bool lasting) {
    if (text.find('\\') == std::string_view::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && ++i == text.size()) break;
        out += text[i];
    }
    return lasting ? keepLasting(c, out) : keep(c, std::move(out));
}

Conversion::Conversion() = default;
Conversion::~Conversion() = default;

TextIndex& createIndex(Conversion& c) {
    c.textIndex = std::make_unique<TextIndex>();
    return *c.textIndex;
}

size_t linkTextEnd(TextIndex& t, size_t from) {
    if (!isBuilt(t, Brackets)) {
        std::string_view s = t.text;
        size_t limit = std::min(s.size(), from + kDirectScan);
        std::string_view window = s.substr(0, limit);
        int depth = 0;
        auto nextBracket = [&](size_t i) { return findEitherByte<'[', ']'>(window, i); };
        for (size_t i = nextBracket(from); i < limit; i = nextBracket(i + 1)) {
            if (i > 0 && s[i - 1] == '\\') continue;
            if (s[i] == '[') ++depth;
            if (s[i] == ']' && depth-- == 0) return i;
        }
        if (limit == s.size()) return kNoPosition;
        buildBrackets(t);
    }
    uint32_t drop = t.closingBracket[from];
    return drop == kNo ? kNoPosition : size_t(drop) - 1;
}

using ByteSet = std::array<bool, 256>;

constexpr ByteSet byteSet(std::string_view bytes) {
    ByteSet set{};
    for (unsigned char b : bytes) set[b] = true;
    return set;
}

// Walks the unescaped bytes from `from` within kDirectScan bytes until
// `stops(i)` says so. True when that settles it: `at` is then where it
// stopped, or kNoPosition when the text ends first. False, too, when the
// backslashes before `from` run back too far to tell whether it is escaped.
// `stops` is asked only about the bytes of `asked`, which holds the
// backslash and every byte it may stop at or count.
template <class Stops>
bool scanNearby(std::string_view s, size_t from, size_t& at, const ByteSet& asked, Stops stops) {
    // A byte is escaped when an odd number of backslashes stands right before it.
    size_t run = 0;
    while (run < from && s[from - 1 - run] == '\\') {
        if (++run == kDirectScan) return false;
    }
    bool escaped = run % 2 == 1;
    size_t limit = std::min(s.size(), from + kDirectScan);
    for (size_t i = from; i < limit; ++i) {
        if (!asked[static_cast<unsigned char>(s[i])]) {
            escaped = false;
            continue;
        }
        if (!escaped && stops(i)) {
            at = i;
            return true;
        }
        escaped = !escaped && s[i] == '\\';
    }
    at = kNoPosition;
    return limit == s.size();
}

constexpr ByteSet kDestinationAsked = byteSet("\\()'\"");

size_t destinationStop(TextIndex& t, size_t open, size_t from) {
    std::string_view s = t.text;
    size_t at = kNoPosition;
    int depth = 0;
    auto stops = [&](size_t i) {
        if (s[i] == '(') ++depth;
        return s[i] == '\'' || s[i] == '"' || (s[i] == ')' && depth-- == 0);
    };
    if (!isBuilt(t, Destinations) && scanNearby(s, from, at, kDestinationAsked, stops)) return at;
    if (!isBuilt(t, Destinations)) buildDestinations(t);
    // Only whitespace lies between the "(" and `from`, so the ")" that
    // closes the one closes the other.
    size_t word = open >> 6;
    uint64_t before = t.openParens[word] & ((uint64_t(1) << (open & 63)) - 1);
    uint32_t drop = t.closingParen[t.openParensBefore[word] + size_t(__builtin_popcountll(before))];
    size_t paren = drop == kNo ? kNoPosition : size_t(drop) - 1;
    return std::min({paren, nextIn(t.nextApostrophe, from, s.size()), nextIn(t.nextDoubleQuote, from, s.size())});
}

size_t nextUnescaped(TextIndex& t, char ch, size_t from) {
    size_t at = kNoPosition;
    // `ch` ends a title: a quote or ")".
    auto stops = [&](size_t i) { return t.text[i] == ch; };
    if (!isBuilt(t, Destinations) && scanNearby(t.text, from, at, kDestinationAsked, stops)) return at;
    if (!isBuilt(t, Destinations)) buildDestinations(t);
    const Occurrences& next = ch == '"' ? t.nextDoubleQuote : ch == '\'' ? t.nextApostrophe : t.nextParen;
    return nextIn(next, from, t.text.size());
}

// The label [from, to) lower-cased as buildLabels lowers it; a label starts
// after "[" and ends at "]", so its code points are those of the whole text.
std::string_view lowerShortLabel(TextIndex& t, size_t from, size_t to) {
    std::string_view s = t.text;
    std::string& out = t.shortLabel;
    out.clear();
    for (size_t i = from; i < to;) {
        if (s[i] == '\n') {
            if (i == 0 || s[i - 1] != ' ') out += ' ';
            ++i;
            continue;
        }
        i += appendLowerCodePoint(s, i, out);
    }
    return out;
}

const Definition* findDefinition(Conversion& c, TextIndex& t, size_t from, size_t to) {
    if (c.definitions.empty() && c.lookAhead == nullptr) return nullptr;
    std::string_view label;
    uint64_t hash = 0;
    if (!isBuilt(t, Labels) && to - from <= kDirectScan) {
        label = lowerShortLabel(t, from, to);
        hash = hashOf(label);
    } else {
        if (!isBuilt(t, Labels)) buildLabels(t);
        size_t a = t.loweredAt[from];
        size_t b = t.loweredAt[to];
        hash = (t.prefixHash[b] + kHashModulus - mulMod(t.prefixHash[a], t.power[b - a])) % kHashModulus;
        label = std::string_view(t.lowered).substr(a, b - a);
    }
    if (c.lookAhead != nullptr) settleDefinitions(c, hash);
    indexDefinitions(c);
    // No definition has an empty label: a left-out one has an empty key.
    size_t next = c.nextDefinition;
    bool isNext = !label.empty() && next < c.definitions.size() && c.definitions[next].key == label;
    size_t index = isNext ? next : findDefinitionIndex(c, hash, label);
    if (index == IndexTable::kNone) return nullptr;
    c.nextDefinition = index + 1;
    if (c.definitions[index].destination.empty()) return nullptr;
    return &c.definitions[index];
}

size_t previousAngle(TextIndex& t, size_t at) {
    if (!isBuilt(t, Angles)) {
        std::string_view s = t.text;
        t.angles.fill(s.size(), [&](size_t i) { return s[i] == '<'; });
        const std::vector<uint64_t>& bits = t.angles.bits;
        t.angleWordUpTo.resize(bits.size());
        uint32_t last = kNo;
        for (size_t w = 0; w < bits.size(); ++w) {
            if (bits[w] != 0) last = uint32_t(w);
            t.angleWordUpTo[w] = last;
        }
        markBuilt(t, Angles);
    }
    if (at == 0) return kNoPosition;
    size_t before = at - 1;
    size_t w = before >> 6;
    uint64_t word = t.angles.bits[w] & (~uint64_t(0) >> (63 - (before & 63)));
    if (word == 0) {
        uint32_t earlier = w == 0 ? kNo : t.angleWordUpTo[w - 1];
        if (earlier == kNo) return kNoPosition;
        w = earlier;
        word = t.angles.bits[w];
    }
    return w * 64 + 63 - size_t(__builtin_clzll(word));
}

size_t balancingOpener(TextIndex& t, size_t closer) {
    static constexpr std::string_view kClosers = ")]}";
    static constexpr std::string_view kOpeners = "([{";
    size_t kind = kClosers.find(t.text[closer]);
    if (!isBuilt(t, Openers + int(kind))) {
        std::string_view s = t.text;
        char open = kOpeners[kind];
        char close = kClosers[kind];
        previousDrops(t.openerOf[kind], s.size(), [&](size_t i) { return s[i] == open ? 1 : s[i] == close ? -1 : 0; });
        markBuilt(t, Openers + int(kind));
    }
    return position(t.openerOf[kind][closer]);
}

// What ends an address in angle brackets: ">", quotes and white space.
constexpr ByteSet kAngleAddressStops = byteSet(">\"' \t\n\v\f\r");
constexpr ByteSet kAngleAddressAsked = byteSet(">\"' \t\n\v\f\r\\");

size_t angleAddressStop(TextIndex& t, size_t from) {
    std::string_view s = t.text;
    auto isStop = [&](size_t i) { return kAngleAddressStops[static_cast<unsigned char>(s[i])]; };
    size_t at = kNoPosition;
    if (!isBuilt(t, AngleStops) && scanNearby(s, from, at, kAngleAddressAsked, isStop)) return at;
    if (!isBuilt(t, AngleStops)) {
        buildEscaped(t);
        t.nextAngleStop.fill(s.size(), [&](size_t i) { return !t.escaped[i] && isStop(i); });
        markBuilt(t, AngleStops);
    }
    return nextIn(t.nextAngleStop, from, s.size());
}

}  // namespace md
