#include <string>

#include "markdown/block.h"
#include "markdown/bytes.h"

// Lists: unordered ("*", "+", "-"), ordered ("1.") and definition lists
// (terms, and definitions marked by ":"). Each item gathers its lines, less
// their indentation, into a buffer of its own; the buffer then becomes one
// paragraph as it stands or gets a block parse of its own.

namespace md {
namespace {

// A marker at the start of a line: its kind and its length, the space or tab
// after it included. A length of 0 means there is none.
struct Marker {
    ListKind kind = ListKind::Unordered;
    size_t length = 0;

    explicit operator bool() const { return length != 0; }
};

size_t leadingSpaces(std::string_view line, size_t most) {
    size_t n = 0;
    while (n < most && n < line.size() && line[n] == ' ') ++n;
    return n;
}

// Up to three spaces, "*", "+" or "-", then a space or a tab.
size_t unorderedMarkerLength(std::string_view line) {
    size_t i = leadingSpaces(line, 3);
    if (i + 1 >= line.size() || (line[i] != '*' && line[i] != '+' && line[i] != '-')) return 0;
    return isSpaceOrTab(line[i + 1]) ? i + 2 : 0;
}

// Up to three spaces, decimal digits, ".", then a space or a tab.
size_t orderedMarkerLength(std::string_view line) {
    size_t i = leadingSpaces(line, 3);
    size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || i + 1 >= line.size() || line[i] != '.') return 0;
    return isSpaceOrTab(line[i + 1]) ? i + 2 : 0;
}

// ":" in the very first column, then a space or a tab.
size_t definitionMarkerLength(std::string_view line) { return startsDefinitionMarker(line) ? 2 : 0; }

Marker findMarker(std::string_view line) {
    if (size_t n = unorderedMarkerLength(line)) return {ListKind::Unordered, n};
    if (size_t n = orderedMarkerLength(line)) return {ListKind::Ordered, n};
    if (size_t n = definitionMarkerLength(line)) return {ListKind::Definition, n};
    return {};
}

// The marker that may end an item or start a nested list on a following
// line; a line such as "* * *" is a rule there, not a marker.
Marker findMarkerInsideItem(std::string_view chunk) {
    Marker marker = findMarker(chunk);
    if (marker.kind == ListKind::Unordered && isRuleLine(chunk)) return {};
    return marker;
}

// How far a following line is indented: a leading tab counts as 4 and is one
// byte; otherwise the leading spaces, at most four of them.
struct Indent {
    int width;
    size_t bytes;
};

Indent measureIndent(std::string_view line) {
    if (!line.empty() && line[0] == '\t') return {4, 1};
    size_t spaces = leadingSpaces(line, 4);
    return {int(spaces), spaces};
}

// The item's own indent, taken from its first line: a tab counts as 4,
// otherwise at most three spaces.
int ownIndent(std::string_view line) {
    if (!line.empty() && line[0] == '\t') return 4;
    return int(leadingSpaces(line, 3));
}

// What all items of one list share while the list is read.
struct Gathering {
    ListKind kind;
    // Sticky: once an item holds blocks, every later item is block parsed
    // too, and the list is loose.
    bool containsBlocks = false;
    bool endOfList = false;
    bool term = false;
};

// The lines of one item, their indentation removed.
struct ItemBuffer {
    GatheredLines lines;
    // Where the first nested list begins. A start at 0 counts as none: the
    // nested list would then be the whole item, which stays one paragraph.
    size_t nestedStart = 0;
    size_t lastLineStart = 0;

    // Blank lines before the line leave a single line feed of their own.
    void append(std::string_view chunk, bool afterBlank) {
        if (afterBlank) lines.appendLineFeed();
        lastLineStart = lines.size();
        lines.append(chunk);
    }

    // A nested definition list begins with its term, the line above the ":".
    void noteNestedStart(ListKind nestedKind) {
        if (nestedStart != 0) return;
        nestedStart = nestedKind == ListKind::Definition ? lastLineStart : lines.size();
    }
};

// After a blank line in a definition list, the line `rest` begins with goes
// on as a new term when a definition follows: the line after it begins with
// ":", or after that line come only empty lines up to the end or a line
// beginning with ":". The empty lines looked at here are consumed right
// after, by the list or by the blocks that follow it, so a long run of them
// is not looked at again.
bool definitionListGoesOn(std::string_view rest) {
    size_t afterTerm = lineLength(rest);
    if (rest.size() - afterTerm < 2) return false;
    std::string_view next = rest.substr(afterTerm);
    if (next[0] == ':') return true;
    size_t pos = lineLength(next);
    while (pos < next.size() && next[pos] == '\n') ++pos;
    return pos == next.size() || next[pos] == ':';
}

enum class LineFate { Appended, EndsItem };

// One item while its lines are read.
struct ItemReader {
    Gathering& g;
    int ownIndent;
    ItemBuffer buffer{};
    // Blank lines came right before the line being handled.
    bool blankBefore = false;

    LineFate handleLine(std::string_view rest, size_t lineBytes, bool firstTermLine);
};

// Decides what the non-blank line that `rest` begins with, `lineBytes` long,
// does to the item.
LineFate ItemReader::handleLine(std::string_view rest, size_t lineBytes, bool firstTermLine) {
    std::string_view line = rest.substr(0, lineBytes);
    Indent indent = measureIndent(line);
    std::string_view chunk = line.substr(indent.bytes);
    // A term's first line is taken even when it reads as an indented marker:
    // ending the term there would start the same term on the same line again.
    Marker marker = firstTermLine ? Marker{} : findMarkerInsideItem(chunk);
    if (marker) {
        if (indent.width <= ownIndent) {
            if (marker.kind != g.kind) {
                g.endOfList = true;
            } else if (blankBefore) {
                g.containsBlocks = true;
            }
            return LineFate::EndsItem;
        }
        if (blankBefore) g.containsBlocks = true;
        buffer.noteNestedStart(marker.kind);
    } else if (startsAtxHeading(chunk)) {
        if (blankBefore && indent.width < 4) {
            g.endOfList = true;
            return LineFate::EndsItem;
        }
        g.containsBlocks = true;
    } else if (blankBefore && indent.width < 4) {
        g.endOfList = g.kind != ListKind::Definition || !definitionListGoesOn(rest);
        return LineFate::EndsItem;
    } else if (blankBefore) {
        // Text indented four after a blank line: a further block of the item.
        g.containsBlocks = true;
    }
    buffer.append(chunk, blankBefore);
    blankBefore = false;
    return LineFate::Appended;
}

// Gives the item its content: one paragraph of the text as it stands, or
// block parses of the text before the nested list and from it on.
void addItemContent(Conversion& c, int item, bool blockParse, ItemBuffer& buffer) {
    size_t split = buffer.nestedStart;
    std::string_view text = buffer.lines.kept(c);
    if (blockParse) {
        parseBlocks(c, item, text.substr(0, split));
        parseBlocks(c, item, text.substr(split));
        return;
    }
    // Made without a block parse, so this text is kept at any depth.
    std::string_view paragraph = split == 0 ? text : text.substr(0, split);
    // The paragraph stays in the item itself: most items hold nothing else.
    if (!paragraph.empty() && paragraph != "\n") c.nodes[item].text = paragraph;
    if (split != 0) parseBlocks(c, item, text.substr(split));
}

// Reads one item at the start of `text` into `list`; returns the bytes it
// consumed (at least its first line), or 0 when no item starts there.
size_t readItem(Conversion& c, int list, std::string_view text, Gathering& g) {
    Marker marker = findMarker(text);
    if (!marker) {
        if (g.kind != ListKind::Definition) return 0;
        g.term = true;
    } else if (marker.kind == ListKind::Definition) {
        g.term = false;
    }

    ItemReader reader{g, ownIndent(text)};
    size_t pos = 0;
    if (marker) {
        size_t first = lineLength(text);
        size_t start = marker.length + leadingSpaces(text.substr(marker.length), first);
        reader.buffer.append(text.substr(start, first - start), false);
        pos = first;
    }
    while (pos < text.size()) {
        std::string_view rest = text.substr(pos);
        size_t lineBytes = lineLength(rest);
        if (isBlankLine(rest)) {
            reader.blankBefore = true;
        } else if (reader.handleLine(rest, lineBytes, pos == 0) == LineFate::EndsItem) {
            break;
        }
        pos += lineBytes;
    }

    int item = addNode(c, list, Kind::Item);
    ItemKind kind = g.term ? ItemKind::Term : g.kind == ListKind::Definition ? ItemKind::Definition : ItemKind::Plain;
    c.nodes[item].itemKind = kind;
    addItemContent(c, item, g.containsBlocks && kind != ItemKind::Term, reader.buffer);
    return pos;
}

}  // namespace

size_t parseList(Conversion& c, int container, std::string_view text, ListKind kind) {
    // Lists other than definition lists need their own marker on the first
    // line; a definition list may also begin with its term.
    if (text.empty()) return 0;
    if (kind != ListKind::Definition) {
        Marker first = findMarker(text);
        if (!first || first.kind != kind) return 0;
    }
    int list = addNode(c, container, Kind::List);
    c.nodes[list].listKind = kind;
    Gathering g{kind};
    size_t pos = 0;
    while (pos < text.size() && !g.endOfList) {
        size_t consumed = readItem(c, list, text.substr(pos), g);
        if (consumed == 0) break;
        pos += consumed;
        if (g.containsBlocks) c.nodes[list].tight = false;
    }
    return pos;
}

}  // namespace md
