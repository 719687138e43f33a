#pragma once

// Lookup tables the link recognizers build once over an inline text. Every
// search that each "[", "(", "<" or bare address would otherwise repeat to the
// end of the text (a closing bracket, parenthesis or quote, a label, the "<"
// before an address) becomes one table read, so adversarial text stays linear.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/bytes.h"
#include "markdown/tree.h"

namespace md {

// The Unicode simple lower-case form, code point by code point; bytes that
// are not UTF-8 stay as they are.
std::string lowerCaseLabel(std::string_view label);

// Every backslash dropped and the byte after it kept, whatever it is. Owned
// only when something was dropped: for the whole conversion when `lasting`,
// else while the top-level block lives.
std::string_view removeBackslashes(Conversion& c, std::string_view text, bool lasting = false);

// Marks the tables as built for no text, before the texts they were built
// for are dropped: a later text at the same address is another text.
void forgetText(Conversion& c);

// A definition ready for use: its destination already without backslashes.
struct Definition {
    std::string_view key;
    std::string_view destination;
    std::string_view title;
};

using Positions = std::vector<uint32_t>;

// Built lazily over one inline text, in groups, each on the first attempt
// that needs it. Nested texts (link text, emphasis) are slices of the text
// the tables were built for and reuse them; another text replaces them.
// Positions are offsets into `text`. Read through the functions below.
struct LinkTables {
    std::string_view text;

    // Each "[" would otherwise rescan to the end of the text for its "]":
    // thousands of unclosed "[" or "[[[...]]]" nested deeply.
    bool bracketsBuilt = false;
    Positions closingBracket;  // by the first byte of a link text
    Positions nextCloseByte;   // next "]", escaped or not
    Positions nextLineFeed;

    // A backslash skips the byte after it, in destinations, titles and
    // angle-bracket addresses.
    bool escapedBuilt = false;
    std::vector<bool> escaped;

    // Each "(" after a link text would rescan for its ")" or quote: thousands
    // of "[a](" or "[a](((" openers, or titles never closed.
    bool destinationsBuilt = false;
    Positions closingParen;  // by the first byte of a destination
    Positions nextApostrophe, nextDoubleQuote, nextParen;

    // Lower-casing each candidate label would cost its length per attempt:
    // thousands of brackets sharing one closing "]" around long texts.
    bool labelsBuilt = false;
    std::string lowered;  // the text lower-cased, line feeds as in labels
    Positions loweredAt;  // offset in `lowered` of each byte of `text`
    std::vector<uint64_t> prefixHash, power;
    // A short label lower-cased on its own, without the tables.
    std::string shortLabel;

    // Each bare address would otherwise walk back to the previous "<", or to
    // its line start to balance a bracket: thousands of addresses on a line.
    bool anglesBuilt = false;
    Positions previousAngle;
    bool openersBuilt[3] = {};
    Positions openerOf[3];  // for ")", "]", "}"
    // The raw anchor found at one "<", shared by every address after it:
    // thousands of addresses after one long unclosed anchor.
    size_t anchorFrom = kNoPosition;
    size_t anchorEnd = kNoPosition;

    // Each "<name:" would otherwise rescan for its ">": "<ab:<ab:<ab:...".
    bool angleStopsBuilt = false;
    Positions nextAngleStop;

    // The reference table indexed by hash, kept when the text changes; the
    // table is complete before the first inline text is parsed.
    bool definitionsBuilt = false;
    std::unordered_multimap<uint64_t, Definition> definitions;
};

// The tables for `text` (which, like every inline text, must live as long
// as the conversion), and in `offset` the position of `text` in them.
LinkTables& linkTablesFor(Conversion& c, std::string_view text, size_t& offset);

// The "]" that closes a link text whose first byte is at `from`: unescaped
// brackets nest, "\[" and "\]" do not count.
size_t linkTextEnd(LinkTables& t, size_t from);
// The first "]" at or after `from`, escaped or not.
size_t nextClosingBracket(LinkTables& t, size_t from);
// The first line feed at or after `from`.
size_t nextLineFeed(LinkTables& t, size_t from);

// Where a destination starting at `from` stops: at the ")" that closes it, its
// own parentheses nesting, or at the first quote.
size_t destinationStop(LinkTables& t, size_t from);
// The first unescaped `ch` (an apostrophe, a double quote or ")") at or after `from`.
size_t nextUnescaped(LinkTables& t, char ch, size_t from);

// The definition whose lower-cased label equals the bytes [from, to)
// lower-cased, with each line feed read as a space or dropped after a space.
// Definitions that can complete no link are left out.
const Definition* findDefinition(Conversion& c, LinkTables& t, size_t from, size_t to);

// The last "<" before `at`.
size_t previousAngle(LinkTables& t, size_t at);
// The opener that balances the ")", "]" or "}" at `closer`, walking back.
size_t balancingOpener(LinkTables& t, size_t closer);
// The first unescaped ">", quote or whitespace at or after `from`.
size_t angleAddressStop(LinkTables& t, size_t from);

}  // namespace md
