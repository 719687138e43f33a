#include "markdown/html.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "markdown/block.h"
#include "markdown/byte_search.h"
#include "markdown/entities.h"
#include "markdown/freed_memory.h"
#include "markdown/inline.h"
#include "markdown/smart.h"

namespace md {
namespace {

// The entity reference of each escaped byte.
constexpr std::array<ShortPiece, 256> makeEscapes() {
    std::array<ShortPiece, 256> table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    return table;
}
constexpr std::array<ShortPiece, 256> kEscapes = makeEscapes();

// Walks one top-level block in document order and appends markup and text
// runs to the output. Line feeds next to markup come only from
// lineFeedIfDue(), or from markupLine() where markup is followed by one that
// is then always due. It lives for one block, whose block nodes stay as they
// are; the inlines of each text are parsed as the text is written.
struct Writer {
    Writer(HtmlOutput& output, Conversion& conversion)
        : c(conversion), out(output.appender), markupWritten(output.markupWritten), quotes(output.quotes), output(output) {}

    Conversion& c;
    Appender& out;
    // Every piece of markup is non-empty, so "the last markup length is above
    // zero" is the same as "some markup has been written".
    bool& markupWritten;
    QuoteState& quotes;
    HtmlOutput& output;

    const Node& node(int i) const { return c.nodes[i]; }

    void markup(std::string_view piece) {
        out += piece;
        markupWritten = true;
    }
    // Markup picked from a table of short pieces (with the line feed after
    // it, for a table of lines).
    void markupPiece(const ShortPiece& piece) {
        out.appendShort(piece);
        markupWritten = true;
    }

    void lineFeedIfDue() {
        if (markupWritten) out += '\n';
    }

    // Markup and the line feed that is then always due, in one append:
    // `line` ends with it.
    void markupLine(std::string_view line) { markup(line); }

    // A line feed if one is due, then markup, in one append: `line` starts
    // with the line feed.
    // Each way is an append of a size known when compiling.
    void lineFeedThenMarkup(std::string_view line) {
        if (markupWritten) {
            markup(line);
        } else {
            markup(line.substr(1));
        }
    }

    void textRun(std::string_view text) { appendText(text, quotes, out); }

    void children(int parent) {
        const Node& n = node(parent);
        if (n.firstChild == kNone && isInlineText(n.kind)) {
            parsedInlines(parent);
            return;
        }
        if (isTableSection(n.kind)) {
            rows(parent);
            return;
        }
        for (int i = n.firstChild; i != kNone; i = node(i).next) write(i);
    }

    // Parses the inline text of `parent`, writing each top-level inline as
    // soon as it is complete, so that only the inline being written is held.
    void parsedInlines(int parent) {
        InlineSink sink{[](void* writer, int inlineNode) { static_cast<Writer*>(writer)->write(inlineNode); },
                        [](void* writer, std::string_view text) { static_cast<Writer*>(writer)->writeText(text); },
                        this};
        InlineSink* outer = c.inlineSink;
        c.inlineSink = &sink;
        parseInlines(c, parent, node(parent).text);
        c.inlineSink = outer;
    }

    // The children of node i between an opening and a closing tag.
    void wrapped(int i, std::string_view open, std::string_view close) {
        markup(open);
        children(i);
        markup(close);
    }

    // As wrapped, for a block: on lines of its own. `openLine` starts with
    // the line feed before, `closeLine` ends with the one after.
    void wrappedBlock(int i, std::string_view openLine, std::string_view closeLine) {
        lineFeedThenMarkup(openLine);
        children(i);
        markupLine(closeLine);
    }

    // Writes the rows of a table section one at a time, each split into
    // cells only for its writing and dropped after.
    void rows(int section) {
        Node& n = c.nodes[section];
        std::string_view columns = node(n.parent).text;
        size_t mark = c.nodes.size();
        std::string_view lines = n.text;
        for (size_t pos = 0; pos < lines.size();) {
            size_t length = lineLength(lines.substr(pos));
            addTableRow(c, section, lines.substr(pos, length), columns, n.kind == Kind::TableHead);
            write(n.firstChild);
            n.firstChild = n.lastChild = kNone;
            c.nodes.shrink(mark);
            pos += length;
        }
    }

    void write(int i);
    // A text run of a top-level inline text, written as a text node would be.
    void writeText(std::string_view text) {
        output.flushIfFull();
        textRun(text);
    }
    void paragraph(int i, const Node& n);
    void heading(int i, const Node& n);
    void codeBlock(const Node& n);
    void list(int i, const Node& n);
    void item(int i, const Node& n);
    void itemParagraph(int i, const Node& item);
    void cell(int i, const Node& n);
    void padding(const Node& row);
    void figure(int i, const Node& n);
    void link(int i, const Node& n);
    void image(const Node& n);

    // The first block of a container comes after something written: inside
    // a quote, or after the paragraph an item holds in itself.
    bool follows(int container) const {
        const Node& n = node(container);
        return n.kind == Kind::Quote || (n.kind == Kind::Item && !n.text.empty());
    }

    bool isInsideItem(const Node& n) const { return n.parent != kNone && node(n.parent).kind == Kind::Item; }
    const Node& listOfItem(const Node& item) const { return node(item.parent); }
};

void Writer::write(int i) {
    output.flushIfFull();
    const Node& n = node(i);
    switch (n.kind) {
        case Kind::Document: children(i); break;
        case Kind::Paragraph: paragraph(i, n); break;
        case Kind::Heading: heading(i, n); break;
        case Kind::Rule:
            lineFeedThenMarkup("\n<hr>\n");
            break;
        case Kind::CodeBlock: codeBlock(n); break;
        case Kind::Quote: wrappedBlock(i, "\n<blockquote>", "</blockquote>\n"); break;
        case Kind::HtmlBlock:
            lineFeedIfDue();
            markup(n.text);
            lineFeedIfDue();
            break;
        case Kind::List: list(i, n); break;
        case Kind::Item: item(i, n); break;
        case Kind::Table: wrappedBlock(i, "\n<table>", "</table>\n"); break;
        case Kind::TableHead: wrappedBlock(i, "\n<thead>", "</thead>\n"); break;
        case Kind::TableBody:
            lineFeedThenMarkup("\n<tbody>");
            if (n.text.empty()) lineFeedIfDue();
            children(i);
            markupLine("</tbody>\n");
            break;
        case Kind::TableFoot: wrappedBlock(i, "\n<tfoot>", "</tfoot>\n"); break;
        case Kind::Row:
            lineFeedThenMarkup("\n<tr>");
            children(i);
            padding(n);
            markupLine("</tr>\n");
            break;
        case Kind::Cell: cell(i, n); break;
        case Kind::Figure: figure(i, n); break;
        case Kind::Caption: wrapped(i, "<figcaption>", "</figcaption>"); break;
        case Kind::Text: textRun(n.text); break;
        case Kind::Emphasis: wrapped(i, "<em>", "</em>"); break;
        case Kind::Strong: wrapped(i, "<strong>", "</strong>"); break;
        case Kind::Deleted: wrapped(i, "<del>", "</del>"); break;
        case Kind::CodeSpan:
            markup("<code>");
            escapeText(n.text, out);
            markup("</code>");
            break;
        case Kind::HardBreak:
            markupLine("<br>\n");
            break;
        case Kind::RawHtml: markup(n.text); break;
        case Kind::Link: link(i, n); break;
        case Kind::Image: image(n); break;
    }
}

void Writer::paragraph(int i, const Node& n) {
    // An item's paragraph with nothing to show is never created, but an empty
    // text must still write nothing at all.
    if (n.text.empty()) return;
    if (isInsideItem(n)) {
        const Node& item = node(n.parent);
        if (listOfItem(item).tight || item.itemKind == ItemKind::Term) {
            children(i);
            return;
        }
    }
    bool lineFeedBefore = n.prev != kNone ? node(n.prev).kind != Kind::Table : n.parent != kNone && follows(n.parent);
    if (lineFeedBefore) {
        lineFeedThenMarkup("\n<p>");
    } else {
        markup("<p>");
    }
    children(i);
    bool lastOfItem = isInsideItem(n) && n.next == kNone;
    if (lastOfItem) {
        markup("</p>");
    } else {
        markupLine("</p>\n");
    }
}

void Writer::heading(int i, const Node& n) {
    static constexpr ShortPiece kOpen[] = {"", "<h1", "<h2", "<h3", "<h4", "<h5", "<h6"};
    static constexpr ShortPiece kClose[] = {"", "</h1>", "</h2>", "</h3>", "</h4>", "</h5>", "</h6>"};
    static constexpr ShortPiece kCloseLine[] = {"", "</h1>\n", "</h2>\n", "</h3>\n", "</h4>\n", "</h5>\n", "</h6>\n"};
    lineFeedIfDue();
    out.appendShort(kOpen[n.level]);
    std::string_view id = attributesOf(c, n).id;
    if (!id.empty()) {
        out += " id=\"";
        out += id;
        out += '"';
    }
    markup(">");
    children(i);
    if (isInsideItem(n) && n.next == kNone) {
        markupPiece(kClose[n.level]);
    } else {
        markupPiece(kCloseLine[n.level]);
    }
}

void Writer::codeBlock(const Node& n) {
    std::string_view info = attributesOf(c, n).id;
    if (info.empty()) {
        lineFeedThenMarkup("\n<pre><code>");
    } else {
        lineFeedThenMarkup("\n<pre>");
        std::string_view word = info.substr(0, info.find_first_of(" \t"));
        out += "<code class=\"language-";
        out += word;
        markup("\">");
    }
    escapeText(n.text, out);
    markup("</code></pre>");
    if (!isInsideItem(n)) lineFeedIfDue();
}

void Writer::list(int i, const Node& n) {
    static constexpr ShortPiece kOpenLine[] = {"<ul>\n", "<ol>\n", "<dl>\n"};
    static constexpr ShortPiece kClose[] = {"</ul>", "</ol>", "</dl>"};
    int kind = int(n.listKind);
    lineFeedIfDue();
    if (isInsideItem(n) && listOfItem(node(n.parent)).tight) lineFeedIfDue();
    markupPiece(kOpenLine[kind]);
    children(i);
    markupPiece(kClose[kind]);
    if (!isInsideItem(n) || n.next != kNone) lineFeedIfDue();
}

void Writer::item(int i, const Node& n) {
    static constexpr ShortPiece kOpen[] = {"<li>", "<dt>", "<dd>"};
    static constexpr ShortPiece kCloseLine[] = {"</li>\n", "</dt>\n", "</dd>\n"};
    const Node& list = listOfItem(n);
    if (n.prev != kNone && !list.tight && list.listKind != ListKind::Definition) lineFeedIfDue();
    markupPiece(kOpen[int(n.itemKind)]);
    if (!n.text.empty()) itemParagraph(i, n);
    children(i);
    markupPiece(kCloseLine[int(n.itemKind)]);
}

// The paragraph of an item's text, kept in the item instead of a node of its
// own, written as the item's first block.
void Writer::itemParagraph(int i, const Node& item) {
    if (listOfItem(item).tight || item.itemKind == ItemKind::Term) {
        parsedInlines(i);
        return;
    }
    markup("<p>");
    parsedInlines(i);
    markup("</p>");
    if (item.firstChild != kNone) lineFeedIfDue();
}

constexpr std::string_view kAlign[] = {"", " align=\"left\"", " align=\"right\"", " align=\"center\""};

// The empty cells that fill a row up to the table's column count.
void Writer::padding(const Node& row) {
    bool first = row.firstChild == kNone;
    for (char align : row.text) {
        if (first) lineFeedIfDue();
        first = false;
        markup(row.header ? "<th" : "<td");
        markup(kAlign[int(align)]);
        markupLine(row.header ? "></th>\n" : "></td>\n");
        output.flushIfFull();
    }
}

void Writer::cell(int i, const Node& n) {
    if (n.align == Align{} && n.span == 0) {
        // Most cells are plain: their whole opening tag in one append.
        static constexpr ShortPiece kOpen[2][2] = {{"<td>", "\n<td>"}, {"<th>", "\n<th>"}};
        markupPiece(kOpen[n.header][n.prev == kNone && markupWritten]);
    } else {
        if (n.prev == kNone) lineFeedIfDue();
        out += n.header ? "<th" : "<td";
        out += kAlign[int(n.align)];
        if (n.span != 0) {
            out += " colspan=\"";
            out += std::to_string(n.span);
            out += '"';
        }
        markup(">");
    }
    children(i);
    static constexpr ShortPiece kCloseLine[] = {"</td>\n", "</th>\n"};
    markupPiece(kCloseLine[n.header]);
}

void Writer::figure(int i, const Node& n) {
    std::string_view id = attributesOf(c, n).id;
    if (id.empty()) {
        markup("<figure>");
    } else {
        out += "<figure id=\"";
        out += id;
        markup("\">");
    }
    children(i);
    markup("\n</figure>\n");
}

void Writer::link(int i, const Node& n) {
    const Attributes& attributes = attributesOf(c, n);
    out += "<a href=\"";
    escapeLink(attributes.id, out);
    if (!attributes.title.empty()) {
        out += "\" title=\"";
        escapeText(attributes.title, out);
    }
    markup("\">");
    children(i);
    markup("</a>");
}

void Writer::image(const Node& n) {
    const Attributes& attributes = attributesOf(c, n);
    out += "<img src=\"";
    escapeLink(attributes.id, out);
    markup("\" alt=\"");
    textRun(n.text);
    if (n.hasTitle) {
        out += "\" title=\"";
        escapeText(attributes.title, out);
        markupWritten = true;
    }
    markup("\" />");
}

}  // namespace

void escapeText(std::string_view text, Appender& out) {
    size_t copied = 0;
    EscapedByteSearch escaped(text);
    for (size_t i = escaped.next(0); i < text.size(); i = escaped.next(i + 1)) {
        out.append(text.substr(copied, i - copied));
        out.appendShort(kEscapes[static_cast<unsigned char>(text[i])]);
        copied = i + 1;
    }
    out.append(text.substr(copied));
}

void escapeText(std::string_view text, std::string& out) {
    Appender appender(out);
    escapeText(text, appender);
    appender.finish();
}

void escapeLink(std::string_view destination, Appender& out) {
    if (destination.find('&') == std::string_view::npos) {
        escapeText(destination, out);
        return;
    }
    std::string decoded;
    decodeCharacterReferences(destination, decoded);
    escapeText(decoded, out);
}

void HtmlOutput::flush() {
    appender.finish();
    if (fd < 0) {
        // A copy of its exact length: `text` keeps its capacity for the next.
        pieces.emplace_back(text);
        text.clear();
        appender.sync();
        return;
    }
    std::string_view rest = text;
    while (!rest.empty() && error == 0) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n >= 0) {
            rest.remove_prefix(size_t(n));
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    text.clear();
    appender.sync();
}

std::string HtmlOutput::joined() {
    appender.finish();
    if (pieces.empty()) return std::move(text);
    size_t total = text.size();
    for (const std::string& piece : pieces) total += piece.size();
    std::string whole;
    whole.reserve(total);
    for (std::string& piece : pieces) {
        whole += piece;
        std::string().swap(piece);
        // A piece the allocator served from its heap would stay there.
        releaseFreedMemory();
    }
    whole += text;
    pieces.clear();
    return whole;
}

void writeBlock(HtmlOutput& out, Conversion& c, int block) { Writer(out, c).write(block); }

}  // namespace md
