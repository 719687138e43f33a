#pragma once

// The scanning index of one inline text. Every search that a delimiter, "[",
// "(", "<" or bare address would otherwise repeat to the end of the text (a
// closing delimiter, bracket, parenthesis or quote, a label, the "<" before an
// address) becomes one table read, so adversarial text stays linear.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/bytes.h"
#include "markdown/tree.h"

namespace md {

// The Unicode simple lower-case form, code point by code point, written
// into `out`; bytes that are not UTF-8 stay as they are.
std::string_view lowerCaseLabel(std::string_view label, std::string& out);

// The hash that the definitions of a label are found by, of the label
// lower-cased.
uint64_t labelHash(std::string_view label);

// Records a definition under its lower-cased label `key`, a text that lives
// as long as the conversion, replacing an earlier one, and makes it the one
// lookups find from now on.
void recordDefinition(Conversion& c, std::string_view key, const Reference& reference);

// Every backslash dropped and the byte after it kept, whatever it is. Owned
// only when something was dropped: for the whole conversion when `lasting`,
// else while the top-level block lives.
std::string_view removeBackslashes(Conversion& c, std::string_view text, bool lasting = false);

using Positions = std::vector<uint32_t>;

// Searches that end within this many bytes are done directly; only a longer
// one builds its table, so each search costs at most this much before the
// table takes over and the cost stays linear. Most texts build no table.
constexpr size_t kDirectScan = 128;

// The bytes whose next occurrence the recognizers look up, and "the next
// byte that is neither a space nor a line feed".
enum Sought : uint8_t {
    Star,
    Underscore,
    Tilde,
    Backtick,
    OpenBracket,
    CloseBracket,
    OpenParen,
    CloseAngle,
    LineFeed,
    NonBlank,
};
constexpr int kSoughtCount = 10;

inline bool isSought(Sought sought, char ch) {
    static constexpr char kBytes[] = "*_~`[](>\n";
    return sought == NonBlank ? ch != ' ' && ch != '\n' : ch == kBytes[sought];
}

// The positions of one byte class in a text, a bit each, and for every word
// of 64 bits the first word at or after it that holds any: the next
// occurrence from any position costs a constant time, and the table less
// than a fifth of a byte per byte of text.
struct Occurrences {
    std::vector<uint64_t> bits;
    std::vector<uint32_t> nextWord;  // nextWord[w]: the first word >= w with a bit set, or the word count

    template <class Holds>
    void fill(size_t size, Holds holds) {
        size_t words = (size + 63) / 64;
        bits.resize(words);
        for (size_t w = 0; w < words; ++w) {
            uint64_t word = 0;
            size_t start = w * 64;
            size_t count = std::min<size_t>(64, size - start);
            for (size_t j = 0; j < count; ++j) word |= uint64_t(holds(start + j) ? 1 : 0) << j;
            bits[w] = word;
        }
        nextWord.resize(words + 1);
        nextWord[words] = uint32_t(words);
        for (size_t w = words; w-- > 0;) nextWord[w] = bits[w] != 0 ? uint32_t(w) : nextWord[w + 1];
    }

    // The first position at or after `from` (below the text's size), or kNoPosition.
    size_t nextFrom(size_t from) const {
        size_t w = from >> 6;
        uint64_t word = bits[w] & (~uint64_t(0) << (from & 63));
        if (word == 0) {
            w = nextWord[w + 1];
            if (w == bits.size()) return kNoPosition;
            word = bits[w];
        }
        return w * 64 + size_t(__builtin_ctzll(word));
    }
};

// The tables of the index, one bit each in `TextIndex::built`.
enum Table : uint8_t {
    // 0 to kSoughtCount - 1: the next occurrence of each sought byte.
    Brackets = kSoughtCount,
    Escaped,
    Destinations,
    Labels,
    Angles,
    Openers,  // and the two after it, for ")", "]" and "}"
    AngleStops = Openers + 3,
};

// Built lazily over the top-level inline text (a paragraph, heading, cell or
// caption), each table on the first search that needs it. Every nested text
// (emphasis content, link text) is a slice of that text and reads the same
// tables; the next top-level text makes them all stale at once, keeping their
// memory, and so does a text parsed on its own. Positions are offsets into
// `text`.
struct TextIndex {
    std::string_view text;
    // One bit per table, set once the table holds this text.
    uint32_t built = 0;

    // Where each sought byte occurs: thousands of "*" with no closer, "["
    // before one far "]", "<" with no ">", or labels on one long line would
    // each scan on to the same far byte.
    std::array<Occurrences, kSoughtCount> next;
    // The target bytes one closer search walks through, to record its result.
    std::vector<size_t> path;
    std::vector<size_t> doubledPath;

    // Each "[" would otherwise rescan to the end of the text for its "]":
    // thousands of unclosed "[" or "[[[...]]]" nested deeply.
    Positions closingBracket;  // by the first byte of a link text

    // A backslash skips the byte after it, in destinations, titles and
    // angle-bracket addresses.
    std::vector<bool> escaped;

    // Each "(" after a link text would rescan for its ")" or quote: thousands
    // of "[a](" or "[a](((" openers, or titles never closed.
    std::vector<uint64_t> openParens;        // a bit for each unescaped "("
    std::vector<uint32_t> openParensBefore;  // per word of bits: the "(" in the words before it
    Positions closingParen;                  // by the rank of the "(" before a destination
    Occurrences nextApostrophe, nextDoubleQuote, nextParen;

    // Lower-casing each candidate label would cost its length per attempt:
    // thousands of brackets sharing one closing "]" around long texts.
    std::string lowered;  // the text lower-cased, line feeds as in labels
    Positions loweredAt;  // offset in `lowered` of each byte of `text`
    std::vector<uint64_t> prefixHash, power;
    // A short label lower-cased on its own, without the tables.
    std::string shortLabel;

    // Each bare address would otherwise walk back to the previous "<", or to
    // its line start to balance a bracket: thousands of addresses on a line.
    Occurrences angles;
    std::vector<uint32_t> angleWordUpTo;  // the last word <= w holding a "<", or none
    Positions openerOf[3];  // for ")", "]", "}"
    // The raw anchor found at one "<", shared by every address after it:
    // thousands of addresses after one long unclosed anchor. The end holds
    // only while `anchorFrom` is a position.
    size_t anchorFrom = kNoPosition;
    size_t anchorEnd = kNoPosition;

    // Each "<name:" would otherwise rescan for its ">": "<ab:<ab:<ab:...".
    Occurrences nextAngleStop;
};

inline bool isBuilt(const TextIndex& t, int table) { return (t.built >> table & 1) != 0; }
inline void markBuilt(TextIndex& t, int table) { t.built |= uint32_t(1) << table; }

// The index of a conversion, made for its first inline text.
TextIndex& createIndex(Conversion& c);

// Makes the index serve `text`, a new top-level inline text: every table
// built so far is stale.
inline TextIndex& startText(Conversion& c, std::string_view text) {
    TextIndex& t = c.textIndex ? *c.textIndex : createIndex(c);
    t.text = text;
    t.built = 0;
    t.anchorFrom = kNoPosition;
    return t;
}

// The index of the text being parsed, and in `offset` the position in it of
// `text`: a nested text is a slice of the top-level one. A text that is none
// (one parsed or recognized on its own) starts the index afresh.
inline TextIndex& indexFor(Conversion& c, std::string_view text, size_t& offset) {
    std::less_equal<const char*> notAfter;
    TextIndex* t = c.textIndex.get();
    if (!t || !notAfter(t->text.data(), text.data()) || !notAfter(text.end(), t->text.end())) t = &startText(c, text);
    offset = size_t(text.data() - t->text.data());
    return *t;
}

// The table of where `sought` occurs, built on first use.
inline const Occurrences& nextTable(TextIndex& t, Sought sought) {
    Occurrences& occurrences = t.next[sought];
    if (isBuilt(t, sought)) return occurrences;
    markBuilt(t, sought);
    std::string_view text = t.text;
    occurrences.fill(text.size(), [&](size_t i) { return isSought(sought, text[i]); });
    return occurrences;
}

// The first position in [from, end) holding `sought`, or kNoPosition. A byte
// close by is found directly, so short texts build no table.
inline size_t nextOf(TextIndex& t, Sought sought, size_t from, size_t end) {
    if (from >= end) return kNoPosition;
    if (!isBuilt(t, sought)) {
        size_t limit = std::min(end, from + kDirectScan);
        for (size_t i = from; i < limit; ++i) {
            if (isSought(sought, t.text[i])) return i;
        }
        if (limit == end) return kNoPosition;
    }
    size_t found = nextTable(t, sought).nextFrom(from);
    return found >= end ? kNoPosition : found;
}

// The "]" that closes a link text whose first byte is at `from`: unescaped
// brackets nest, "\[" and "\]" do not count.
size_t linkTextEnd(TextIndex& t, size_t from);

// Where a destination starting at `from` stops: at the ")" that closes it, its
// own parentheses nesting, or at the first quote. `open` is the unescaped "("
// before it, with only whitespace between.
size_t destinationStop(TextIndex& t, size_t open, size_t from);
// The first unescaped `ch` (an apostrophe, a double quote or ")") at or after `from`.
size_t nextUnescaped(TextIndex& t, char ch, size_t from);

// The definition whose lower-cased label equals the bytes [from, to)
// lower-cased, with each line feed read as a space or dropped after a space.
// Definitions that can complete no link are left out.
const Definition* findDefinition(Conversion& c, TextIndex& t, size_t from, size_t to);

// The last "<" before `at`.
size_t previousAngle(TextIndex& t, size_t at);
// The opener that balances the ")", "]" or "}" at `closer`, walking back.
size_t balancingOpener(TextIndex& t, size_t closer);
// The first unescaped ">", quote or whitespace at or after `from`.
size_t angleAddressStop(TextIndex& t, size_t from);

}  // namespace md
