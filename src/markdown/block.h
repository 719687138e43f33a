#pragma once

// Block parsing: the dispatch that decides which block starts at a line, and
// the block constructs themselves (headings, rules, code, quotes, raw HTML,
// lists, tables, paragraphs).

#include <string>
#include <string_view>

#include "markdown/tree.h"

namespace md {

// Lines gathered from the text being parsed, less their prefixes (quote
// markers, item indentation). While they follow each other unchanged in that
// text (one line, or lines that lose nothing) they stay a view of it and cost
// no copy; the first that does not makes them a copy.
struct GatheredLines {
    std::string_view inPlace;
    bool started = false;
    bool copied = false;
    std::string text;

    size_t size() const { return copied ? text.size() : inPlace.size(); }

    void append(std::string_view chunk) {
        if (!copied && (!started || inPlace.data() + inPlace.size() == chunk.data())) {
            inPlace = started ? std::string_view(inPlace.data(), inPlace.size() + chunk.size()) : chunk;
            started = true;
            return;
        }
        copy();
        text += chunk;
    }

    void appendLineFeed() {
        copy();
        text += '\n';
    }

    // The lines, for as long as the top-level block they belong to lives.
    std::string_view kept(Conversion& c) {
        if (!copied) return inPlace;
        // Grown by appending, a small copy is trimmed to its length first:
        // many of them (items nested deeply) would otherwise keep their slack.
        // A large one keeps it, since trimming would briefly hold it twice.
        if (text.size() < 64 * 1024) text.shrink_to_fit();
        return keep(c, std::move(text));
    }

private:
    void copy() {
        if (copied) return;
        text.assign(inPlace);
        copied = true;
    }
};

// Block parse of `span`: appends the blocks found in it to `container`.
// Does nothing when the nesting limit is reached.
void parseBlocks(Conversion& c, int container, std::string_view span);

// What parseBlocks does one block at a time, for a caller that handles each
// block as it is found: enterSpan (false at the nesting limit: parse
// nothing), then parseBlock at each start until the span is consumed, then
// leaveSpan. parseBlock tries the block starts in their fixed order, appends
// what it finds (one block, or a paragraph and the block that ended it) and
// returns the bytes consumed, at least one.
bool enterSpan(Conversion& c, std::string_view span);
size_t parseBlock(Conversion& c, int container, std::string_view rest);
void leaveSpan(Conversion& c);

// Drops the written top-level blocks below `document` and the texts kept for
// them; the last block's node stays, for the writer's look at what came
// before the next one.
void dropWrittenBlocks(Conversion& c, int document);

// The length of the first line of `text`, its line feed included.
size_t lineLength(std::string_view text);

// A line of nothing but spaces and tabs, ended by a line feed or the end.
bool isBlankLine(std::string_view text);

// ":" in the first column followed by a space or a tab: a definition.
bool startsDefinitionMarker(std::string_view text);

// One to six "#" followed by a space.
bool startsAtxHeading(std::string_view text);

// The first line of `text` is a horizontal rule.
bool isRuleLine(std::string_view text);

// The first line of `text` underlines a heading: 1 for "=", 2 for "-", else 0.
int underlineLevel(std::string_view text);

// The length of a complete fenced code block (opening line, content and
// closing line) starting at `text`, or 0 when none starts there. `text` runs
// to the end of the span being parsed.
size_t completeFenceLength(Conversion& c, std::string_view text);

// The length from the start of `text` to the end of the closing line of the
// first complete fenced code block that opens at any position of the first
// line, or 0 when none does.
size_t fenceReachFromLine(Conversion& c, std::string_view text);

// A raw HTML block that starts with the line `text` begins with (a "<" at
// a block start) could go on past that line.
bool htmlBlockMayRunOn(std::string_view text);

// The rest of a line from `pos` is blank: only spaces and tabs up to a line
// feed, or at least one of them up to the end of `text`.
bool isRestBlank(std::string_view text, size_t pos);

// The block parsers of the dispatch. Each starts at the beginning of a line
// (or where a heading's id left off) and returns the bytes consumed, 0 when
// its block does not start there.
size_t parseAtxHeading(Conversion& c, int container, std::string_view text);
size_t parseHtmlBlock(Conversion& c, int container, std::string_view text);
size_t parseIndentedCode(Conversion& c, int container, std::string_view text);
size_t parseFencedCode(Conversion& c, int container, std::string_view text);
size_t parseQuote(Conversion& c, int container, std::string_view text);

// The id a heading is written with: `id` itself the first time, numbered
// forms of it after that. Records the result as used.
std::string_view uniqueHeadingId(Conversion& c, std::string_view id);

// A list of `kind` starting at `text`; returns the bytes consumed, 0 when no
// item of that kind starts there. A definition list may start with a term.
size_t parseList(Conversion& c, int container, std::string_view text, ListKind kind);

// A table starting at `text`; returns the bytes consumed, 0 for none.
size_t parseTable(Conversion& c, int container, std::string_view text);

// Adds the row held by `line` (with its line feed, if it has one) to a table
// section, split into cells by `columns`, the table's alignments.
void addTableRow(Conversion& c, int section, std::string_view line, std::string_view columns, bool header);

// The last choice of the block dispatch: a paragraph starting at `text`,
// which ends at the first line that another block may interrupt it with.
// Returns the bytes consumed (always at least one line).
size_t parseParagraph(Conversion& c, int container, std::string_view text);

}  // namespace md
