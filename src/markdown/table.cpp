#include <algorithm>
#include <string>

#include "markdown/block.h"
#include "markdown/byte_search.h"
#include "markdown/bytes.h"

// Pipe tables: a header line, a delimiter line that fixes the columns and
// their alignment, body rows, footer sections, and an optional caption line
// that wraps the table in a figure. Every line is scanned a fixed number of
// times, so long tables and wide rows cost time linear in their size.

namespace md {
namespace {

// The alignment of each column, one Align a byte.
using Columns = std::string;

size_t skipSpaces(std::string_view line, size_t i) {
    while (i < line.size() && line[i] == ' ') ++i;
    return i;
}

std::string_view withoutLineFeed(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

// The position of the first bar at or after `i` that no odd run of
// backslashes escapes, or of the first line feed, whichever comes first.
// The backslash run is counted on the way, so no byte is looked at twice.
size_t findCellEnd(std::string_view line, size_t i) {
    size_t backslashes = 0;
    for (; i < line.size(); ++i) {
        char ch = line[i];
        if (ch == '\n' || (ch == '|' && backslashes % 2 == 0)) break;
        backslashes = ch == '\\' ? backslashes + 1 : 0;
    }
    return i;
}

// An odd run of backslashes directly before the byte at `pos` escapes it.
bool isEscaped(std::string_view line, size_t pos) {
    size_t backslashes = 0;
    while (backslashes < pos && line[pos - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

size_t countUnescapedBars(std::string_view line) {
    size_t bars = 0;
    for (size_t i = findCellEnd(line, 0); i < line.size(); i = findCellEnd(line, i + 1)) ++bars;
    return bars;
}

// One column per cell the bars divide; outer bars open or close no cell.
// The header line is never empty here, since it holds a bar.
size_t columnCount(std::string_view header, size_t bars) {
    size_t columns = bars + 1;
    if (header.front() == '|') --columns;
    if (header.size() > 2 && header.back() == '|' && !isEscaped(header, header.size() - 1)) --columns;
    return columns;
}

// A first line of nothing but delimiter bytes is itself the delimiter line,
// and the table has no header row.
bool looksLikeDelimiterLine(std::string_view line) {
    for (char ch : line) {
        if (ch != '-' && ch != ':' && ch != '|' && ch != ' ') return false;
    }
    return true;
}

// Reads one column marker (":---", "---:", ":-:"...) at `i`; returns the
// position after it, or npos when it has fewer than three colons and dashes.
size_t readColumnMarker(std::string_view line, size_t i, Align& align) {
    size_t start = i;
    bool left = i < line.size() && line[i] == ':';
    if (left) ++i;
    while (i < line.size() && line[i] == '-') ++i;
    bool right = i < line.size() && line[i] == ':';
    if (right) ++i;
    if (i - start < 3) return std::string_view::npos;
    align = left && right ? Align::Center : left ? Align::Left : right ? Align::Right : Align::None;
    return i;
}

// Whether a delimiter line may start `text`: its first column marker begins
// with ":" or "-" after an optional bar and spaces. Most lines after one with
// a bar fail here, before the bars are counted.
bool startsColumnMarker(std::string_view text) {
    size_t i = skipSpaces(text, !text.empty() && text[0] == '|' ? 1 : 0);
    return i < text.size() && (text[i] == ':' || text[i] == '-');
}

// Reads the delimiter line at the start of `text` into `columns`, which must
// come out with exactly `count` entries. Returns the bytes of the line with
// its line feed, or 0 when it is no delimiter line.
size_t readDelimiterLine(std::string_view text, size_t count, Columns& columns) {
    size_t i = 0;
    if (!text.empty() && text[0] == '|') ++i;
    i = skipSpaces(text, i);
    for (size_t column = 0; column < count; ++column) {
        bool last = column + 1 == count;
        Align align = Align::None;
        i = readColumnMarker(text, i, align);
        if (i == std::string_view::npos) return 0;
        i = skipSpaces(text, i);
        if (i == text.size()) return 0;
        columns.push_back(char(align));
        if (text[i] == '|') {
            i = skipSpaces(text, i + 1);
            if (!last) continue;
            if (i == text.size()) return i;
            if (text[i] != '\n') return 0;
        } else if (text[i] != '\n' || !last) {
            return 0;
        }
        return i + 1;
    }
    return 0;
}

// Up to three spaces, then only "=" and bars, at least one bar.
bool isFooterSeparator(std::string_view line) {
    std::string_view rest = withoutLineFeed(line);
    size_t i = 0;
    while (i < 3 && i < rest.size() && rest[i] == ' ') ++i;
    rest.remove_prefix(i);
    return rest.find('|') != std::string_view::npos && rest.find_first_not_of("=|") == std::string_view::npos;
}

// The text of a caption starting at `text` (a line that begins "Table: "):
// up to and including the first blank line after its own first line, or to
// the end. Returns the bytes consumed.
size_t captionLength(std::string_view text) {
    size_t end = lineLength(text);
    while (end < text.size()) {
        std::string_view rest = text.substr(end);
        end += lineLength(rest);
        if (isBlankLine(rest)) break;
    }
    return end;
}

// A trailing "{#id}" names the figure; the caption keeps what stands before it.
std::string_view takeIdentifier(std::string_view& caption) {
    size_t open = caption.find("{#");
    if (open == std::string_view::npos || open == 0) return {};
    size_t close = caption.find('}', open + 2);
    if (close == std::string_view::npos || close == open + 2) return {};
    for (size_t i = close + 1; i < caption.size(); ++i)
        if (!isWhitespace(caption[i])) return {};
    std::string_view id = caption.substr(open + 2, close - open - 2);
    caption = caption.substr(0, open);
    return id;
}

// Wraps `table` in a figure followed by the caption at `text`; returns the
// bytes the caption consumes.
size_t addCaptionedTable(Conversion& c, int container, int table, std::string_view text) {
    constexpr std::string_view kMarker = "Table: ";
    size_t length = captionLength(text);
    std::string_view caption = text.substr(kMarker.size(), length - kMarker.size());
    std::string_view id = takeIdentifier(caption);
    int figure = addNode(c, container, Kind::Figure);
    setAttributes(c, figure, id);
    appendChild(c, figure, table);
    int node = addNode(c, figure, Kind::Caption);
    c.nodes[node].text = caption;
    return length;
}

}  // namespace

namespace {

void addCell(Conversion& c, int row, Align align, bool header, size_t span, std::string_view content) {
    int cell = addNode(c, row, Kind::Cell);
    Node& node = c.nodes[cell];
    node.align = align;
    node.header = header;
    node.span = uint32_t(span);
    node.text = content;
}

}  // namespace

// Splits `line` (with its line feed, if it has one) into one cell per column.
// A run of bars after a cell makes it span that many columns, and the empty
// positions it covers are dropped; whatever stands after the last column is
// ignored. Missing cells are not stored: the row keeps the alignments of the
// columns still to fill (`columns` is the table's, one Align a byte), and
// the writer pads them with empty cells, so short rows of a wide table take
// no memory per column.
void addTableRow(Conversion& c, int section, std::string_view line, std::string_view columns, bool header) {
    int row = addNode(c, section, Kind::Row);
    c.nodes[row].header = header;
    size_t i = line.front() == '|' ? 1 : 0;
    size_t pendingSpan = 0;
    size_t position = 0;
    for (; position < columns.size() && i < line.size(); ++position) {
        // From the line feed on every position reads an empty content, which
        // a pending span drops and the rest are padded.
        if (line[i] == '\n') {
            position += std::min(pendingSpan, columns.size() - position);
            break;
        }
        size_t start = skipSpaces(line, i);
        size_t end = findCellEnd(line, start);
        i = end;
        while (i < line.size() && line[i] == '|') ++i;
        size_t bars = i - end;
        while (end > start && line[end - 1] == ' ') --end;
        size_t span = bars >= 2 ? bars : 0;
        if (end == start && pendingSpan > 0) {
            --pendingSpan;
        } else {
            addCell(c, row, Align(columns[position]), header, span, line.substr(start, end - start));
        }
        if (span != 0) pendingSpan += span - 1;
    }
    c.nodes[row].text = columns.substr(position);
}

size_t parseTable(Conversion& c, int container, std::string_view text) {
    // Every block start is tried as a table; most lines hold no bar at all.
    size_t bar = findEitherByte<'|', '\n'>(text, 0);
    if (bar == text.size() || text[bar] != '|') return 0;
    size_t headerLength = lineLength(text);
    std::string_view headerLine = withoutLineFeed(text.substr(0, headerLength));
    bool hasHeaderRow = !looksLikeDelimiterLine(headerLine);
    size_t delimiterStart = hasHeaderRow ? headerLength : 0;
    if (delimiterStart == text.size() || !startsColumnMarker(text.substr(delimiterStart))) return 0;
    size_t bars = countUnescapedBars(headerLine);
    if (bars == 0) return 0;
    Columns alignments;
    size_t delimiterLength = readDelimiterLine(text.substr(delimiterStart), columnCount(headerLine, bars), alignments);
    if (delimiterLength == 0) return 0;
    std::string_view columns = keep(c, std::move(alignments));

    // Built detached: only the line after the rows tells whether the table
    // stands in the container itself or in a captioned figure. Each section
    // holds the lines of its rows, which the writer splits into cells one
    // row at a time, so a table of any length holds a node per section only.
    int table = newNode(c, Kind::Table);
    c.nodes[table].text = columns;
    if (hasHeaderRow) c.nodes[addNode(c, table, Kind::TableHead)].text = text.substr(0, headerLength);
    int section = addNode(c, table, Kind::TableBody);
    size_t sectionStart = delimiterStart + delimiterLength;
    size_t pos = sectionStart;
    while (pos < text.size()) {
        std::string_view line = text.substr(pos, lineLength(text.substr(pos)));
        if (line.find('|') == std::string_view::npos) break;
        if (isFooterSeparator(line)) {
            c.nodes[section].text = text.substr(sectionStart, pos - sectionStart);
            section = addNode(c, table, Kind::TableFoot);
            sectionStart = pos + line.size();
        }
        pos += line.size();
    }
    c.nodes[section].text = text.substr(sectionStart, pos - sectionStart);
    if (text.substr(pos).starts_with("Table: ")) return pos + addCaptionedTable(c, container, table, text.substr(pos));
    appendChild(c, container, table);
    return pos;
}

}  // namespace md
