#include <utf8proc.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "markdown/inline.h"

namespace md {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr uint32_t kNo = UINT32_MAX;
using Positions = std::vector<uint32_t>;

bool isWhitespace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
bool isSpaceOrTab(char ch) { return ch == ' ' || ch == '\t'; }
bool isAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool isAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool isAsciiAlnum(char ch) { return isAsciiLetter(ch) || isAsciiDigit(ch); }
bool isQuote(char ch) { return ch == '"' || ch == '\''; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char ch = text[i];
        if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
        if (ch != prefix[i]) return false;
    }
    return true;
}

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

std::string lowerCase(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) i += appendLowerCodePoint(bytes, i, out);
    return out;
}

// Every backslash dropped, the byte after it kept whatever it is.
std::string_view removeBackslashes(Conversion& c, std::string_view text) {
    if (text.find('\\') == npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size()) break;
        }
        out += text[i];
    }
    return keep(c, std::move(out));
}

// next[i]: the first j >= i where `holds(j)`, or kNo.
template <class Holds>
Positions nextWhere(size_t n, Holds holds) {
    Positions next(n + 1, kNo);
    for (size_t i = n; i-- > 0;) next[i] = holds(i) ? uint32_t(i) : next[i + 1];
    return next;
}

// With `step(i)` in {-1, 0, +1} and level(j) the sum of the steps before j:
// drop[s] is the first j > s whose level is one below level(s), or kNo. That
// is where a scan starting at s with a count of one first reaches zero.
template <class Step>
Positions nextDrops(size_t n, Step step) {
    std::vector<int32_t> level(n + 1, 0);
    for (size_t i = 0; i < n; ++i) level[i + 1] = level[i] + step(i);
    // latest[v + n]: the smallest index seen so far (scanning leftwards) at level v.
    Positions latest(2 * n + 2, kNo);
    Positions drop(n + 1, kNo);
    for (size_t s = n + 1; s-- > 0;) {
        size_t v = size_t(level[s] + int32_t(n));
        if (v > 0) drop[s] = latest[v - 1];
        latest[v] = uint32_t(s);
    }
    return drop;
}

// The mirror image: rise[e] is the last k < e whose level is one below
// level(e), or kNo; walking backwards from e with a count of one, byte k is
// the opener that brings the count to zero.
template <class Step>
Positions previousDrops(size_t n, Step step) {
    Positions latest(2 * n + 2, kNo);
    Positions rise(n + 1, kNo);
    int32_t level = 0;
    for (size_t e = 0; e <= n; ++e) {
        size_t v = size_t(level + int32_t(n));
        if (v > 0) rise[e] = latest[v - 1];
        latest[v] = uint32_t(e);
        if (e < n) level += step(e);
    }
    return rise;
}

// Polynomial hashes modulo 2^61 - 1 make a label lookup cost O(1) whatever
// the label's length; a hit is confirmed by comparing the bytes.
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

// A definition ready for use: its destination already without backslashes.
struct Definition {
    std::string_view key;
    std::string_view destination;
    std::string_view title;
};

}  // namespace

// Built lazily over one inline text, in groups, each on the first attempt
// that needs it. Nested texts (link text, emphasis) are slices of the text
// the tables were built for and reuse them; another text replaces them.
// Positions are offsets into `text`.
struct LinkTables {
    std::string_view text;

    // Each "[" would otherwise rescan to the end of the text for its "]":
    // thousands of unclosed "[" or "[[[...]]]" nested deeply.
    bool bracketsBuilt = false;
    Positions closingBracket;  // by the first byte of a link text
    Positions nextCloseByte;   // next "]", escaped or not
    Positions nextLineFeed;

    // Each "(" after a link text would rescan for its ")" or quote: thousands
    // of "[a](" or "[a](((" openers, or titles never closed.
    bool destinationsBuilt = false;
    std::vector<bool> escaped;  // skipped by a backslash before it
    Positions closingParen;     // by the first byte of a destination
    Positions nextApostrophe, nextDoubleQuote, nextParen;

    // Lower-casing each candidate label would cost its length per attempt:
    // thousands of brackets sharing one closing "]" with long texts.
    bool labelsBuilt = false;
    std::string lowered;  // the text lower-cased, line feeds as in labels
    Positions loweredAt;  // offset in `lowered` of each byte of `text`
    std::vector<uint64_t> prefixHash, power;

    // Each bare address would otherwise walk back to the previous "<" or to
    // its line start: thousands of addresses on one line.
    bool addressesBuilt = false;
    Positions previousAngle;
    bool balanceBuilt[3] = {};
    Positions openerOf[3];  // by "()", "[]", "{}"
    // The anchor found at one "<", shared by every address after it.
    uint32_t anchorFrom = kNo;
    uint32_t anchorEnd = kNo;

    // Each "<name:" would otherwise rescan for its ">": "<ab:<ab:<ab:...".
    bool angleStopsBuilt = false;
    Positions nextAngleStop;

    // The reference table indexed by hash; the table is complete before
    // the first inline text is parsed.
    bool definitionsBuilt = false;
    std::unordered_multimap<uint64_t, Definition> definitions;
};

namespace {

// A text run holding `bytes`, created detached.
int textNode(Conversion& c, std::string_view bytes) {
    int node = newNode(c, Kind::Text);
    c.nodes[node].text = bytes;
    return node;
}

// The tables for `text`, which must outlive the conversion (every inline
// text does: it is the input or a kept buffer), with `offset` the position of
// `text` in them.
LinkTables& tablesFor(Conversion& c, std::string_view text, size_t& offset) {
    if (!c.linkTables) c.linkTables = std::make_shared<LinkTables>();
    LinkTables& t = *c.linkTables;
    std::less_equal<const char*> le;
    bool inside = !t.text.empty() && le(t.text.data(), text.data()) &&
                  le(text.data() + text.size(), t.text.data() + t.text.size());
    if (!inside) {
        bool definitionsBuilt = t.definitionsBuilt;
        auto definitions = std::move(t.definitions);
        t = LinkTables{};
        t.text = text;
        t.definitionsBuilt = definitionsBuilt;
        t.definitions = std::move(definitions);
    }
    offset = size_t(text.data() - t.text.data());
    return t;
}

void buildBrackets(LinkTables& t) {
    std::string_view s = t.text;
    auto counted = [&](size_t i) { return i == 0 || s[i - 1] != '\\'; };
    t.closingBracket = nextDrops(s.size(), [&](size_t i) {
        if (!counted(i)) return 0;
        return s[i] == '[' ? 1 : s[i] == ']' ? -1 : 0;
    });
    t.nextCloseByte = nextWhere(s.size(), [&](size_t i) { return s[i] == ']'; });
    t.nextLineFeed = nextWhere(s.size(), [&](size_t i) { return s[i] == '\n'; });
    t.bracketsBuilt = true;
}

// A backslash skips the byte after it. Every scan that uses this starts right
// after a byte that is no backslash, so one pass from the start agrees with
// each of them.
void buildEscaped(LinkTables& t) {
    if (!t.escaped.empty() || t.text.empty()) return;
    std::string_view s = t.text;
    t.escaped.assign(s.size(), false);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (!t.escaped[i] && s[i] == '\\') t.escaped[i + 1] = true;
    }
}

void buildDestinations(LinkTables& t) {
    buildEscaped(t);
    std::string_view s = t.text;
    auto plain = [&](size_t i, char ch) { return s[i] == ch && !t.escaped[i]; };
    t.closingParen = nextDrops(s.size(), [&](size_t i) { return plain(i, '(') ? 1 : plain(i, ')') ? -1 : 0; });
    t.nextApostrophe = nextWhere(s.size(), [&](size_t i) { return plain(i, '\''); });
    t.nextDoubleQuote = nextWhere(s.size(), [&](size_t i) { return plain(i, '"'); });
    t.nextParen = nextWhere(s.size(), [&](size_t i) { return plain(i, ')'); });
    t.destinationsBuilt = true;
}

// Labels taken from link text have each line feed read as a space, or
// dropped after a space; labels that are kept whole never hold a line feed.
void buildLabels(LinkTables& t) {
    std::string_view s = t.text;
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
    t.labelsBuilt = true;
}

void buildDefinitions(Conversion& c, LinkTables& t) {
    for (const auto& [key, reference] : c.references) {
        std::string_view destination = removeBackslashes(c, reference.destination);
        // A definition whose destination is empty can complete no link; it
        // still hides any earlier definition of its label.
        if (destination.empty()) continue;
        t.definitions.emplace(hashOf(key), Definition{key, destination, reference.title});
    }
    t.definitionsBuilt = true;
}

// The definition whose label is the text's bytes [from, to), lower-cased.
const Definition* findDefinition(Conversion& c, LinkTables& t, size_t from, size_t to) {
    if (c.references.empty()) return nullptr;
    if (!t.definitionsBuilt) buildDefinitions(c, t);
    if (!t.labelsBuilt) buildLabels(t);
    size_t a = t.loweredAt[from];
    size_t b = t.loweredAt[to];
    uint64_t hash = (t.prefixHash[b] + kHashModulus - mulMod(t.prefixHash[a], t.power[b - a])) % kHashModulus;
    std::string_view label = std::string_view(t.lowered).substr(a, b - a);
    auto [first, last] = t.definitions.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second.key == label) return &it->second;
    }
    return nullptr;
}

// What a bracketed text and what follows it resolve to.
struct Target {
    std::string_view destination;
    std::string_view title;
    bool fromDefinition = false;
    size_t end = 0;  // offset just past the construct
};

// The inline form after "(" at `open` (offsets into the tables' text).
bool scanInlineTarget(Conversion& c, LinkTables& t, size_t open, size_t limit, Target& target) {
    if (!t.destinationsBuilt) buildDestinations(t);
    std::string_view s = t.text;
    size_t start = open + 1;
    while (start < limit && isWhitespace(s[start])) ++start;
    if (start >= limit) return false;
    size_t paren = t.closingParen[start];
    if (paren != kNo) --paren;  // the ")" is the byte before the drop
    size_t quote = std::min(t.nextApostrophe[start], t.nextDoubleQuote[start]);
    size_t stop = std::min(paren, quote);
    if (stop >= limit) return false;

    size_t destinationEnd = stop;
    size_t close = stop;
    std::string_view title;
    if (stop == quote) {
        const Positions& sameQuote = s[quote] == '"' ? t.nextDoubleQuote : t.nextApostrophe;
        size_t closingQuote = sameQuote[quote + 1];
        if (closingQuote >= limit) return false;
        close = t.nextParen[closingQuote + 1];
        if (close >= limit) return false;
        size_t back = close;
        while (back > closingQuote && isWhitespace(s[back - 1])) --back;
        if (isQuote(s[back - 1])) {
            title = s.substr(quote + 1, back - 1 - (quote + 1));
        } else {
            destinationEnd = close;
        }
    }
    std::string_view destination = s.substr(start, destinationEnd - start);
    while (!destination.empty() && isWhitespace(destination.back())) destination.remove_suffix(1);
    if (destination.starts_with('<')) destination.remove_prefix(1);
    if (destination.ends_with('>')) destination.remove_suffix(1);
    target = {removeBackslashes(c, destination), title, false, close + 1};
    return true;
}

// The reference forms after the text [from, to) closed at `to`; `next` is
// the first byte after the whitespace that follows the "]".
bool findReferenceTarget(Conversion& c, LinkTables& t, size_t from, size_t to, size_t next, size_t limit,
                         Target& target) {
    std::string_view s = t.text;
    size_t labelFrom = from;
    size_t labelTo = to;
    size_t end = to + 1;
    if (next + 1 < limit && s[next] == '[' && s[next + 1] != '^') {
        size_t close = t.nextCloseByte[next + 1];
        if (close >= limit) return false;
        end = close + 1;
        if (close > next + 1) {
            // No definition's label holds a line feed.
            if (t.nextLineFeed[next + 1] < close) return false;
            labelFrom = next + 1;
            labelTo = close;
        }
    }
    // No definition's label holds a "]" either, which leaves each byte in few
    // lookups that get as far as comparing bytes.
    if (t.nextCloseByte[labelFrom] < labelTo) return false;
    const Definition* definition = findDefinition(c, t, labelFrom, labelTo);
    if (!definition) return false;
    target = {definition->destination, definition->title, true, end};
    return true;
}

enum class Opener { Link, Image, Caret };

// A link or image whose opener starts at `pos` and whose text starts at
// `textStart`, with what follows the text.
Match matchBracketed(Conversion& c, std::string_view text, size_t pos, size_t textStart, Opener opener) {
    // Inside link text an opener right after "[" stays text, and so does "[^".
    if (c.insideLink) {
        if (pos > 0 && text[pos - 1] == '[') return {};
        if (opener == Opener::Link && pos + 1 < text.size() && text[pos + 1] == '^') return {};
    }
    if (textStart >= text.size()) return {};
    size_t offset = 0;
    LinkTables& t = tablesFor(c, text, offset);
    if (!t.bracketsBuilt) buildBrackets(t);
    size_t limit = offset + text.size();
    size_t from = offset + textStart;
    size_t close = t.closingBracket[from];
    if (close == kNo || close - 1 >= limit) return {};
    size_t to = close - 1;
    bool emptyText = to == from;
    if (emptyText && opener != Opener::Image) return {};

    size_t next = to + 1;
    while (next < limit && isWhitespace(t.text[next])) ++next;
    Target target;
    bool found = next < limit && t.text[next] == '('
                     ? scanInlineTarget(c, t, next, limit, target)
                     : findReferenceTarget(c, t, from, to, next, limit, target);
    if (!found || target.destination.empty()) return {};

    std::string_view inner = t.text.substr(from, to - from);
    int node = newNode(c, opener == Opener::Image ? Kind::Image : Kind::Link);
    c.nodes[node].id = target.destination;
    c.nodes[node].title = target.title;
    if (opener == Opener::Image) {
        c.nodes[node].text = inner;
        c.nodes[node].hasTitle = target.fromDefinition || !target.title.empty();
    } else {
        bool wasInsideLink = c.insideLink;
        c.insideLink = true;
        parseInlines(c, node, inner);
        c.insideLink = wasInsideLink;
    }
    return {target.end - offset - pos, node};
}

// A link whose only child is a text run.
int linkWithText(Conversion& c, std::string_view destination, std::string_view shown) {
    int node = newNode(c, Kind::Link);
    c.nodes[node].id = destination;
    int child = textNode(c, shown);
    appendChild(c, node, child);
    return node;
}

// ---- Bare web addresses ----

bool isAnchorAddressByte(char ch) {
    static constexpr std::string_view kExtra = "-+&@#/%?=~_|!:,.;()";
    return isAsciiAlnum(ch) || kExtra.find(ch) != npos;
}

bool isAnchorSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r'; }

// A web address of a raw anchor at `i`; returns its end or npos.
size_t anchorAddressEnd(std::string_view s, size_t i) {
    size_t end = i;
    while (end < s.size() && isAnchorAddressByte(s[end])) ++end;
    std::string_view address = s.substr(i, end - i);
    for (std::string_view prefix : {"http://", "https://", "ftp://", "/"}) {
        if (address.starts_with(prefix) && address.size() > prefix.size()) return end;
    }
    return npos;
}

bool expect(std::string_view s, size_t& i, std::string_view literal) {
    if (s.substr(i).starts_with(literal)) {
        i += literal.size();
        return true;
    }
    return false;
}

// The end of a raw anchor written at `i` whose href and visible text are
// both web addresses, or npos.
size_t rawAnchorEnd(std::string_view s, size_t i) {
    if (!expect(s, i, "<a") || i >= s.size() || !isAnchorSpace(s[i++]) || !expect(s, i, "href=\"")) return npos;
    if ((i = anchorAddressEnd(s, i)) == npos || !expect(s, i, "\"")) return npos;
    size_t afterHref = i;
    if (i < s.size() && isAnchorSpace(s[i]) && s.substr(i + 1).starts_with("title=\"")) {
        size_t value = i + 1 + 7;
        size_t close = value;
        while (close < s.size() && s[close] != '"' && s[close] != '<' && s[close] != '>') ++close;
        if (close > value && close < s.size() && s[close] == '"') afterHref = close + 1;
    }
    i = afterHref;
    if (i < s.size() && isAnchorSpace(s[i])) ++i;
    if (!expect(s, i, ">")) return npos;
    if ((i = anchorAddressEnd(s, i)) == npos || !expect(s, i, "</a>")) return npos;
    return i;
}

void buildAddresses(LinkTables& t) {
    std::string_view s = t.text;
    t.previousAngle.assign(s.size() + 1, kNo);
    for (size_t i = 0; i < s.size(); ++i) t.previousAngle[i + 1] = s[i] == '<' ? uint32_t(i) : t.previousAngle[i];
    if (!t.bracketsBuilt) buildBrackets(t);
    t.addressesBuilt = true;
}

// The raw anchor around the trigger at offset `at`, if any: its end.
size_t anchorAround(LinkTables& t, size_t offset, size_t at, size_t limit) {
    size_t angle = t.previousAngle[at];
    if (angle == kNo || angle < offset) return npos;
    if (t.anchorFrom != angle) {
        t.anchorFrom = uint32_t(angle);
        size_t end = rawAnchorEnd(t.text, angle);
        t.anchorEnd = end == npos ? kNo : uint32_t(end);
    }
    if (t.anchorEnd == kNo || t.anchorEnd > limit || t.anchorEnd <= at) return npos;
    return t.anchorEnd;
}

// Whether the closing byte at offset `last` has its opener earlier on the
// same line, within the inline text starting at `offset`.
bool isBalanced(LinkTables& t, size_t offset, size_t last) {
    static constexpr std::string_view kClosers = ")]}";
    static constexpr std::string_view kOpeners = "([{";
    size_t kind = kClosers.find(t.text[last]);
    if (!t.balanceBuilt[kind]) {
        std::string_view s = t.text;
        char open = kOpeners[kind];
        char close = kClosers[kind];
        t.openerOf[kind] = previousDrops(s.size(), [&](size_t i) { return s[i] == open ? 1 : s[i] == close ? -1 : 0; });
        t.balanceBuilt[kind] = true;
    }
    size_t opener = t.openerOf[kind][last];
    return opener != kNo && opener >= offset && t.nextLineFeed[opener] > last;
}

// Whether the address ends with "&", two to five lower-case letters and ";".
bool endsWithEntity(std::string_view address) {
    size_t letters = 0;
    size_t i = address.size() - 1;
    while (i > 0 && letters < 6 && address[i - 1] >= 'a' && address[i - 1] <= 'z') {
        --i;
        ++letters;
    }
    return letters >= 2 && letters <= 5 && i > 0 && address[i - 1] == '&';
}

// The bytes at the end of a bare address that belong to the text after it.
size_t trimmedAddressEnd(LinkTables& t, size_t offset, size_t start, size_t end) {
    std::string_view s = t.text;
    auto unescapedLast = [&](char ch) { return end - start >= 2 && s[end - 1] == ch && s[end - 2] != '\\'; };
    if (unescapedLast('.') || unescapedLast(',')) --end;
    if (unescapedLast(';') && !endsWithEntity(s.substr(start, end - start))) --end;
    char last = s[end - 1];
    if ((last == ')' || last == ']' || last == '}') && isBalanced(t, offset, end - 1)) --end;
    return end;
}

}  // namespace

Match matchLink(Conversion& c, std::string_view text, size_t pos) {
    return matchBracketed(c, text, pos, pos + 1, Opener::Link);
}

Match matchImage(Conversion& c, std::string_view text, size_t pos) {
    if (pos + 1 >= text.size() || text[pos + 1] != '[') return {};
    return matchBracketed(c, text, pos, pos + 2, Opener::Image);
}

// The caret stands in for the opening bracket, so the "[" after it nests.
Match matchCaretLink(Conversion& c, std::string_view text, size_t pos) {
    if (pos + 1 >= text.size() || text[pos + 1] != '[') return {};
    return matchBracketed(c, text, pos, pos + 1, Opener::Caret);
}

Match matchBareAddress(Conversion& c, std::string_view text, size_t pos) {
    if (c.insideLink || text.size() - pos < 6) return {};
    std::string_view rest = text.substr(pos);
    bool hasPrefix = false;
    for (std::string_view prefix : {"http://", "https://", "ftp://", "file://", "mailto:"}) {
        hasPrefix = hasPrefix || startsWithNoCase(rest, prefix);
    }
    if (!hasPrefix) return {};

    size_t offset = 0;
    LinkTables& t = tablesFor(c, text, offset);
    if (!t.addressesBuilt) buildAddresses(t);
    size_t limit = offset + text.size();
    // The visible address of a raw anchor is passed through with the anchor.
    size_t anchorEnd = anchorAround(t, offset, offset + pos, limit);
    if (anchorEnd != npos) {
        int node = newNode(c, Kind::RawHtml);
        c.nodes[node].text = text.substr(pos, anchorEnd - offset - pos);
        return {anchorEnd - offset - pos, node};
    }

    if (pos > 0 && isAsciiLetter(text[pos - 1])) return {};
    size_t prefixLength = 0;
    for (std::string_view prefix : {"http://", "https://", "ftp://", "mailto://"}) {
        if (startsWithNoCase(rest, prefix)) prefixLength = prefix.size();
    }
    if (prefixLength == 0 || prefixLength >= rest.size() || !isAsciiAlnum(rest[prefixLength])) return {};

    size_t end = prefixLength;
    while (end < rest.size() && !isWhitespace(rest[end]) && rest[end] != '<') ++end;
    size_t start = offset + pos;
    size_t length = trimmedAddressEnd(t, offset, start, start + end) - start;
    std::string_view address = removeBackslashes(c, rest.substr(0, length));
    return {length, linkWithText(c, address, address)};
}

AutolinkAttempt matchAngleAutolink(Conversion& c, std::string_view text, size_t pos, size_t nameEnd) {
    if (text[nameEnd] == '@') {
        size_t atSigns = 0;
        size_t i = nameEnd;
        for (; i < text.size(); ++i) {
            char ch = text[i];
            if (ch == '@') {
                ++atSigns;
            } else if (!isAsciiAlnum(ch) && ch != '-' && ch != '.' && ch != '_') {
                break;
            }
        }
        if (i == text.size() || text[i] != '>' || atSigns != 1) return {{}, i};
        std::string_view address = removeBackslashes(c, text.substr(pos + 1, i - pos - 1));
        std::string_view destination = keep(c, "mailto:" + std::string(address));
        return {{i + 1 - pos, linkWithText(c, destination, address)}, 0};
    }

    // The address form: at least two bytes before ":".
    if (nameEnd - pos - 1 < 2) return {{}, nameEnd};
    size_t offset = 0;
    LinkTables& t = tablesFor(c, text, offset);
    if (!t.angleStopsBuilt) {
        buildEscaped(t);
        std::string_view s = t.text;
        t.nextAngleStop = nextWhere(s.size(), [&](size_t i) {
            return !t.escaped[i] && (s[i] == '>' || isQuote(s[i]) || isWhitespace(s[i]));
        });
        t.angleStopsBuilt = true;
    }
    size_t stop = nameEnd + 1 < text.size() ? t.nextAngleStop[offset + nameEnd + 1] : kNo;
    if (stop == kNo || stop >= offset + text.size()) return {{}, npos};
    stop -= offset;
    if (text[stop] != '>' || stop == nameEnd + 1) return {{}, stop};
    std::string_view address = removeBackslashes(c, text.substr(pos + 1, stop - pos - 1));
    std::string_view shown = address;
    if (shown.starts_with("mailto://")) {
        shown.remove_prefix(9);
    } else if (shown.starts_with("mailto:")) {
        shown.remove_prefix(7);
    }
    return {{stop + 1 - pos, linkWithText(c, address, shown)}, 0};
}

// ---- Reference definitions ----

namespace {

size_t skipSpacesAndTabs(std::string_view s, size_t i) {
    while (i < s.size() && isSpaceOrTab(s[i])) ++i;
    return i;
}

// Past one line break (line feed, carriage return, or both) at `i`, if any.
size_t skipLineBreak(std::string_view s, size_t i) {
    if (i < s.size() && s[i] == '\r') ++i;
    if (i < s.size() && s[i] == '\n') ++i;
    return i;
}

bool isTitleOpener(char ch) { return isQuote(ch) || ch == '('; }
bool isTitleCloser(char ch) { return isQuote(ch) || ch == ')'; }

size_t lineEndFrom(std::string_view s, size_t i) {
    size_t end = s.find_first_of("\n\r", i);
    return end == npos ? s.size() : end;
}

struct Title {
    std::string_view text;
    size_t end = 0;  // past the title's line
    bool closed = false;
};

// The title opened at `open`: closed by a quote or ")" at the end of its line
// (trailing spaces and tabs aside), or else the rest of the line.
Title readTitle(std::string_view s, size_t open) {
    size_t first = open + 1;
    size_t lineEnd = lineEndFrom(s, first);
    size_t last = lineEnd;
    while (last > first && isSpaceOrTab(s[last - 1])) --last;
    if (last >= first + 2 && isTitleCloser(s[last - 1])) {
        return {s.substr(first, last - 1 - first), skipLineBreak(s, lineEnd), true};
    }
    return {s.substr(first, lineEnd - first), lineEnd, false};
}

}  // namespace

size_t parseReferenceDefinition(Conversion& c, std::string_view text) {
    if (text.size() < 4) return 0;
    size_t i = 0;
    while (i < 3 && text[i] == ' ') ++i;
    if (text[i] != '[') return 0;
    size_t labelStart = i + 1;
    size_t labelEnd = text.find_first_of("]\n\r", labelStart);
    if (labelEnd == npos || text[labelEnd] != ']' || labelEnd == labelStart) return 0;
    i = labelEnd + 1;
    if (i >= text.size() || text[i] != ':') return 0;
    i = skipSpacesAndTabs(text, skipLineBreak(text, skipSpacesAndTabs(text, i + 1)));
    if (i >= text.size()) return 0;

    bool angled = text[i] == '<';
    size_t destinationStart = angled ? i + 1 : i;
    size_t destinationEnd = text.find_first_of(" \t\n\r", destinationStart);
    if (destinationEnd == npos) destinationEnd = text.size();
    std::string_view destination = text.substr(destinationStart, destinationEnd - destinationStart);
    if (angled && destination.ends_with('>')) destination.remove_suffix(1);

    i = skipSpacesAndTabs(text, destinationEnd);
    Reference reference{destination, {}};
    size_t end = 0;
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
        end = skipLineBreak(text, i);
        // A title on the next line; one that is not closed there is still
        // the title, and its line stays text.
        size_t open = skipSpacesAndTabs(text, end);
        if (open < text.size() && isTitleOpener(text[open])) {
            Title title = readTitle(text, open);
            reference.title = title.text;
            if (title.closed) end = title.end;
        }
    } else if (isTitleOpener(text[i])) {
        Title title = readTitle(text, i);
        if (!title.closed) return 0;
        reference.title = title.text;
        end = title.end;
    } else {
        return 0;
    }
    c.references.insert_or_assign(lowerCase(text.substr(labelStart, labelEnd - labelStart)), reference);
    return end;
}

}  // namespace md
