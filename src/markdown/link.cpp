#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>

#include "core/text.h"
#include "markdown/bytes.h"
#include "markdown/inline.h"
#include "markdown/text_index.h"

namespace md {
namespace {

bool isQuote(char ch) { return ch == '"' || ch == '\''; }

// The length of the one of `prefixes` that `text` begins with, letters in
// either case, or 0.
template <size_t N>
size_t prefixLengthNoCase(std::string_view text, const std::string_view (&prefixes)[N]) {
    for (std::string_view prefix : prefixes) {
        if (startsWithNoCase(text, prefix)) return prefix.size();
    }
    return 0;
}

// Prefixes that make a bare address worth a look, and those that get linked.
constexpr std::string_view kAddressPrefixes[] = {"http://", "https://", "ftp://", "file://", "mailto:"};
constexpr std::string_view kLinkedPrefixes[] = {"http://", "https://", "ftp://", "mailto://"};

// A text run holding `bytes`, created detached.
int textNode(Conversion& c, std::string_view bytes) {
    int node = newNode(c, Kind::Text);
    c.nodes[node].text = bytes;
    return node;
}

// What a bracketed text and what follows it resolve to.
struct Target {
    std::string_view destination;
    std::string_view title;
    bool fromDefinition = false;
    size_t end = 0;  // offset just past the construct
};

// The inline form after "(" at `open` (offsets into the index's text).
bool scanInlineTarget(Conversion& c, TextIndex& t, size_t open, size_t limit, Target& target) {
    std::string_view s = t.text;
    size_t start = open + 1;
    while (start < limit && isWhitespace(s[start])) ++start;
    if (start >= limit) return false;
    size_t stop = destinationStop(t, open, start);
    if (stop >= limit) return false;

    size_t destinationEnd = stop;
    size_t close = stop;
    std::string_view title;
    if (isQuote(s[stop])) {
        // A title: up to the first ")" after a closing quote.
        size_t closingQuote = nextUnescaped(t, s[stop], stop + 1);
        if (closingQuote >= limit) return false;
        close = nextUnescaped(t, ')', closingQuote + 1);
        if (close >= limit) return false;
        size_t back = close;
        while (back > closingQuote && isWhitespace(s[back - 1])) --back;
        if (isQuote(s[back - 1])) {
            title = s.substr(stop + 1, back - 1 - (stop + 1));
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
bool findReferenceTarget(Conversion& c, TextIndex& t, size_t from, size_t to, size_t next, size_t limit,
                         Target& target) {
    std::string_view s = t.text;
    size_t labelFrom = from;
    size_t labelTo = to;
    size_t end = to + 1;
    if (next + 1 < limit && s[next] == '[' && s[next + 1] != '^') {
        size_t close = nextOf(t, CloseBracket, next + 1, limit);
        if (close >= limit) return false;
        end = close + 1;
        if (close > next + 1) {
            // No definition's label holds a line feed.
            if (nextOf(t, LineFeed, next + 1, close) != kNoPosition) return false;
            labelFrom = next + 1;
            labelTo = close;
        }
    }
    // Nor a "]": texts around other brackets need no lookup.
    if (nextOf(t, CloseBracket, labelFrom, labelTo) != kNoPosition) return false;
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
    TextIndex& t = indexFor(c, text, offset);
    size_t limit = offset + text.size();
    size_t from = offset + textStart;
    size_t to = linkTextEnd(t, from);
    if (to >= limit) return {};
    if (to == from && opener != Opener::Image) return {};

    size_t next = to + 1;
    while (next < limit && isWhitespace(t.text[next])) ++next;
    Target target;
    bool found = next < limit && t.text[next] == '(' ? scanInlineTarget(c, t, next, limit, target)
                                                     : findReferenceTarget(c, t, from, to, next, limit, target);
    if (!found || target.destination.empty()) return {};

    std::string_view inner = t.text.substr(from, to - from);
    int node = newNode(c, opener == Opener::Image ? Kind::Image : Kind::Link);
    setAttributes(c, node, target.destination, target.title);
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
    setAttributes(c, node, destination);
    int child = textNode(c, shown);
    appendChild(c, node, child);
    return node;
}

// ---- Bare web addresses ----

bool isAnchorAddressByte(char ch) {
    static constexpr std::string_view kExtra = "-+&@#/%?=~_|!:,.;()";
    return isAsciiAlnum(ch) || kExtra.find(ch) != kNoPosition;
}

bool isAnchorSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r'; }

// A web address of a raw anchor at `i`; returns its end or kNoPosition.
size_t anchorAddressEnd(std::string_view s, size_t i) {
    size_t end = i;
    while (end < s.size() && isAnchorAddressByte(s[end])) ++end;
    std::string_view address = s.substr(i, end - i);
    for (std::string_view prefix : {"http://", "https://", "ftp://", "/"}) {
        if (address.starts_with(prefix) && address.size() > prefix.size()) return end;
    }
    return kNoPosition;
}

bool expect(std::string_view s, size_t& i, std::string_view literal) {
    if (s.substr(i).starts_with(literal)) {
        i += literal.size();
        return true;
    }
    return false;
}

// The end of a raw anchor written at `i` whose href and visible text are
// both web addresses, or kNoPosition.
size_t rawAnchorEnd(std::string_view s, size_t i) {
    if (!expect(s, i, "<a") || i >= s.size() || !isAnchorSpace(s[i++]) || !expect(s, i, "href=\"")) return kNoPosition;
    if ((i = anchorAddressEnd(s, i)) == kNoPosition || !expect(s, i, "\"")) return kNoPosition;
    size_t afterHref = i;
    if (i < s.size() && isAnchorSpace(s[i]) && s.substr(i + 1).starts_with("title=\"")) {
        size_t value = i + 1 + 7;
        size_t close = value;
        while (close < s.size() && s[close] != '"' && s[close] != '<' && s[close] != '>') ++close;
        if (close > value && close < s.size() && s[close] == '"') afterHref = close + 1;
    }
    i = afterHref;
    if (i < s.size() && isAnchorSpace(s[i])) ++i;
    if (!expect(s, i, ">")) return kNoPosition;
    if ((i = anchorAddressEnd(s, i)) == kNoPosition || !expect(s, i, "</a>")) return kNoPosition;
    return i;
}

// How far back a bare address's questions about the bytes before it are
// answered by walking them: most texts hold no "<" and no opener close to
// an address, and a table over the whole text would cost more than the walk.
// Past it, the index's tables answer, so that many addresses on one long
// line cost no more than the line.
size_t walkBackLimit(size_t offset, size_t at) { return at - std::min(at - offset, kDirectScan); }

// The last "<" before `at` and at or after `offset`, or kNoPosition.
size_t angleBefore(TextIndex& t, size_t offset, size_t at) {
    size_t limit = walkBackLimit(offset, at);
    for (size_t i = at; i-- > limit;) {
        if (t.text[i] == '<') return i;
    }
    if (limit == offset) return kNoPosition;
    size_t angle = previousAngle(t, at);
    return angle == kNoPosition || angle < offset ? kNoPosition : angle;
}

// The raw anchor around the trigger at offset `at`, if any: its end.
size_t anchorAround(TextIndex& t, size_t offset, size_t at, size_t limit) {
    size_t angle = angleBefore(t, offset, at);
    if (angle == kNoPosition) return kNoPosition;
    if (t.anchorFrom != angle) {
        t.anchorFrom = angle;
        t.anchorEnd = rawAnchorEnd(t.text, angle);
    }
    if (t.anchorEnd == kNoPosition || t.anchorEnd > limit || t.anchorEnd <= at) return kNoPosition;
    return t.anchorEnd;
}

// Whether the ")", "]" or "}" at `last` has its opener earlier on the same
// line, within the inline text starting at `offset`.
bool isBalanced(TextIndex& t, size_t offset, size_t last) {
    std::string_view s = t.text;
    char close = s[last];
    char open = close == ')' ? '(' : close == ']' ? '[' : '{';
    size_t limit = walkBackLimit(offset, last);
    size_t depth = 0;
    for (size_t i = last; i-- > limit;) {
        if (s[i] == '\n') return false;
        if (s[i] == close) {
            ++depth;
        } else if (s[i] == open && depth-- == 0) {
            return true;
        }
    }
    if (limit == offset) return false;
    size_t opener = balancingOpener(t, last);
    return opener != kNoPosition && opener >= offset && nextOf(t, LineFeed, opener, last) == kNoPosition;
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
size_t trimmedAddressEnd(TextIndex& t, size_t offset, size_t start, size_t end) {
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

// Where each of kAddressPrefixes has its ":".
constexpr auto kSchemeLengths = [] {
    std::array<size_t, std::size(kAddressPrefixes)> lengths{};
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = kAddressPrefixes[i].find(':');
    return lengths;
}();

// By the lower-case letter before a ":", the prefixes whose scheme ends
// with it, one bit each: most colons follow no such letter.
constexpr auto kSchemesEndingWith = [] {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < kSchemeLengths.size(); ++i) {
        table[static_cast<unsigned char>(kAddressPrefixes[i][kSchemeLengths[i] - 1])] |= uint8_t(1u << i);
    }
    return table;
}();

size_t bareAddressStart(std::string_view text, size_t colon) {
    if (colon == 0) return kNoPosition;
    for (unsigned schemes = kSchemesEndingWith[static_cast<unsigned char>(lower(text[colon - 1]))]; schemes != 0;
         schemes &= schemes - 1) {
        size_t i = size_t(std::countr_zero(schemes));
        size_t schemeLength = kSchemeLengths[i];
        if (colon >= schemeLength && startsWithNoCase(text.substr(colon - schemeLength), kAddressPrefixes[i])) {
            return colon - schemeLength;
        }
    }
    return kNoPosition;
}

Match matchBareAddress(Conversion& c, std::string_view text, size_t pos) {
    if (c.insideLink) return {};
    std::string_view rest = text.substr(pos);

    size_t offset = 0;
    TextIndex& t = indexFor(c, text, offset);
    size_t limit = offset + text.size();
    // The visible address of a raw anchor is passed through with the anchor.
    size_t anchorEnd = anchorAround(t, offset, offset + pos, limit);
    if (anchorEnd != kNoPosition) {
        int node = newNode(c, Kind::RawHtml);
        c.nodes[node].text = text.substr(pos, anchorEnd - offset - pos);
        return {anchorEnd - offset - pos, node};
    }

    if (pos > 0 && isAsciiLetter(text[pos - 1])) return {};
    size_t prefixLength = prefixLengthNoCase(rest, kLinkedPrefixes);
    if (prefixLength == 0 || prefixLength >= rest.size() || !isAsciiAlnum(rest[prefixLength])) return {};

    size_t end = prefixLength;
    while (end < rest.size() && !isWhitespace(rest[end]) && rest[end] != '<') ++end;
    size_t start = offset + pos;
    size_t length = trimmedAddressEnd(t, offset, start, start + end) - start;
    std::string_view address = removeBackslashes(c, rest.substr(0, length));
    return {length, linkWithText(c, address, address)};
}

AutolinkAttempt matchAngleAutolink(Conversion& c, std::string_view text, size_t pos, size_t nameEnd) {
    if (nameEnd >= text.size()) return {{}, kNoPosition};
    // An e-mail address holds no "<", so the scans from different "<" never
    // overlap and need no table.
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
    TextIndex& t = indexFor(c, text, offset);
    size_t stop = nameEnd + 1 < text.size() ? angleAddressStop(t, offset + nameEnd + 1) : kNoPosition;
    if (stop == kNoPosition || stop >= offset + text.size()) return {{}, kNoPosition};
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
    while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
    return i;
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

// Buffers are dropped block by block, the definitions stay: a text outside
// the input is copied.
std::string_view lastingText(Conversion& c, std::string_view text) {
    if (text.empty()) return {};
    std::less_equal<const char*> notAfter;
    bool inInput = notAfter(c.input.data(), text.data()) && notAfter(text.data() + text.size(), c.input.data() + c.input.size());
    return inInput ? text : keepLasting(c, text);
}

// What ends a definition's label, and its destination.
constexpr std::array<bool, 256> kLabelEnds = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view("]\n\r")) table[b] = true;
    return table;
}();
constexpr std::array<bool, 256> kDestinationEnds = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view(" \t\n\r")) table[b] = true;
    return table;
}();

}  // namespace

size_t parseReferenceDefinition(Conversion& c, std::string_view text) {
    if (text.size() < 4) return 0;
    size_t i = 0;
    while (i < 3 && text[i] == ' ') ++i;
    if (text[i] != '[') return 0;
    size_t labelStart = i + 1;
    size_t labelEnd = labelStart;
    while (labelEnd < text.size() && !kLabelEnds[static_cast<unsigned char>(text[labelEnd])]) ++labelEnd;
    if (labelEnd == text.size() || text[labelEnd] != ']' || labelEnd == labelStart) return 0;
    i = labelEnd + 1;
    if (i >= text.size() || text[i] != ':') return 0;
    i = skipSpacesAndTabs(text, skipLineBreak(text, skipSpacesAndTabs(text, i + 1)));
    if (i >= text.size()) return 0;

    bool angled = text[i] == '<';
    size_t destinationStart = angled ? i + 1 : i;
    size_t destinationEnd = destinationStart;
    while (destinationEnd < text.size() && !kDestinationEnds[static_cast<unsigned char>(text[destinationEnd])])
        ++destinationEnd;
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
    if (c.definitionsGathered) return end;
    Conversion& owner = c.definitionsOwner != nullptr ? *c.definitionsOwner : c;
    reference.destination = lastingText(owner, reference.destination);
    reference.title = lastingText(owner, reference.title);
    std::string_view label = text.substr(labelStart, labelEnd - labelStart);
    std::string_view lowered = lowerCaseLabel(label, owner.loweredLabel);
    // A label that is lower case already is its own key.
    recordDefinition(owner, lowered == label ? lastingText(owner, label) : keepLasting(owner, lowered), reference);
    return end;
}

}  // namespace md
