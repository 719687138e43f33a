#include "markdown/convert.h"

#include <functional>

#include "markdown/block.h"
#include "markdown/html.h"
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

// Drops every top-level block but the last, and the nodes of the last one's
// content, once they are written: the writer still asks what kind of block
// came before the next one.
void dropWrittenBlocks(Conversion& c, int document) {
    int last = c.nodes[document].lastChild;
    if (last == kNone) return;
    Node kept = c.nodes[last];
    kept.firstChild = kept.lastChild = kept.prev = kNone;
    c.nodes.resize(1);
    c.nodes.push_back(kept);
    c.nodes[document].firstChild = c.nodes[document].lastChild = 1;
}

bool isWithin(std::string_view outer, std::string_view inner) {
    std::less_equal<const char*> notAfter;
    return notAfter(outer.data(), inner.data()) && notAfter(inner.data() + inner.size(), outer.data() + outer.size());
}

// A reference definition may come after its use, so a first pass over the
// whole input gathers every definition before the first block is written.
// It parses blocks just as the conversion does, one top-level block at a
// time, and keeps nothing else. The definitions' texts that lie in its own
// buffers (quotes, list items) are copied into `c`.
void gatherDefinitions(Conversion& c, std::string_view input) {
    Conversion first;
    first.gatheringDefinitions = true;
    int document = newNode(first, Kind::Document);
    enterSpan(first, input);
    for (size_t pos = 0; pos < input.size(); first.nodes.resize(1)) {
        pos += parseBlock(first, document, input.substr(pos));
        first.nodes[document].firstChild = first.nodes[document].lastChild = kNone;
    }
    leaveSpan(first);
    auto lasting = [&](std::string_view text) {
        if (text.empty()) return std::string_view{};
        return isWithin(input, text) ? text : keep(c, std::string(text));
    };
    for (auto& [label, reference] : first.references) {
        reference.destination = lasting(reference.destination);
        reference.title = lasting(reference.title);
    }
    c.references = std::move(first.references);
    c.definitionsGathered = true;
}

// Each top-level block in turn is parsed, gets its inline pass, is written
// and is dropped, so the tree holds one top-level block at a time and memory
// follows the longest block, not the input.
void convertInto(HtmlOutput& out, std::string_view input) {
    Conversion c;
    // Every definition holds "]:" (block parsing removes prefixes only at
    // line starts), so without that pair there is nothing to gather.
    if (input.find("]:") != std::string_view::npos) gatherDefinitions(c, input);
    int document = newNode(c, Kind::Document);
    enterSpan(c, input);
    for (size_t pos = 0; pos < input.size();) {
        int written = c.nodes[document].lastChild;
        pos += parseBlock(c, document, input.substr(pos));
        c.blockCount = c.nodes.size();
        int block = written == kNone ? c.nodes[document].firstChild : c.nodes[written].next;
        for (; block != kNone; block = c.nodes[block].next) {
            c.nodes.resize(c.blockCount);
            parseInlinesBelow(c, block);
            writeBlock(out, c, block);
        }
        dropWrittenBlocks(c, document);
    }
    leaveSpan(c);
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
