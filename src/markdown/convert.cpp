#include "markdown/convert.h"

#include "markdown/block.h"
#include "markdown/html.h"
#include "markdown/huge_pages.h"
#include "markdown/inline.h"

namespace md {
namespace {

bool isInlineContainer(Kind kind) {
    return kind == Kind::Paragraph || kind == Kind::Heading || kind == Kind::Cell || kind == Kind::Caption;
}

// Inline-parses every paragraph, heading, cell and caption below the
// top-level `block`, in document order.
void parseInlinesBelow(Conversion& c, int block) {
    int i = block;
    for (;;) {
        const Node& n = c.nodes[i];
        if (isInlineContainer(n.kind)) {
            parseInlines(c, i, n.text);
        } else if (n.firstChild != kNone) {
            i = n.firstChild;
            continue;
        }
        while (i != block && c.nodes[i].next == kNone) i = c.nodes[i].parent;
        if (i == block) return;
        i = c.nodes[i].next;
    }
}

// Block parsing over the whole input first, since a reference definition may
// come after its use; then each top-level block in turn gets its inline pass
// and is written, and its inline nodes are dropped before the next one's.
void convertInto(HtmlOutput& out, std::string_view input) {
    Conversion c;
    // About one block for every 64 bytes of real documents; the array grows
    // past that when it must.
    c.nodes.reserve(input.size() / 64 + 16);
    adviseHugePages(c.nodes.data(), c.nodes.capacity() * sizeof(Node));
    int document = newNode(c, Kind::Document);
    parseBlocks(c, document, input);
    c.blockCount = c.nodes.size();
    for (int block = c.nodes[document].firstChild; block != kNone; block = c.nodes[block].next) {
        c.nodes.resize(c.blockCount);
        parseInlinesBelow(c, block);
        writeBlock(out, c, block);
    }
}

}  // namespace

std::string convertMarkdown(std::string_view input) {
    HtmlOutput out;
    // Most fragments are a little longer than their Markdown.
    out.text.reserve(input.size() + input.size() / 4);
    convertInto(out, input);
    return std::move(out.text);
}

int convertMarkdownTo(std::string_view input, int fd) {
    HtmlOutput out;
    out.fd = fd;
    out.text.reserve(HtmlOutput::kFlushSize * 2);
    convertInto(out, input);
    out.flush();
    return out.error;
}

}  // namespace md
