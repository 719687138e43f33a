#include "markdown/convert.h"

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
// content, once they are written (the writer still asks what kind of block
// came before the next one), with every text kept for them and whatever
// refers to such texts by address.
void dropWrittenBlocks(Conversion& c, int document) {
    int last = c.nodes[document].lastChild;
    // Only a blank line was consumed.
    if (last == 1 && c.nodes.size() == 2 && c.buffers.empty()) return;
    if (last != kNone) {
        if (last != 1) c.nodes[1] = c.nodes[last];
        Node& kept = c.nodes[1];
        kept.firstChild = kept.lastChild = kept.prev = kNone;
        kept.text = kept.id = kept.title = {};
        c.nodes.resize(2);
        c.nodes[document].firstChild = c.nodes[document].lastChild = 1;
    }
    if (!c.buffers.empty()) {
        if (!c.otherSpanMemos.empty()) c.otherSpanMemos.clear();
        c.buffers.clear();
    }
}

// A reference definition may come after its use, so a first pass over the
// whole input gathers every definition before the first block is written.
// It parses blocks just as the conversion does, one top-level block at a
// time, and keeps nothing but the definitions.
void gatherDefinitions(Conversion& c, std::string_view input) {
    Conversion first;
    first.gatheringDefinitions = true;
    int document = newNode(first, Kind::Document);
    // No block that starts after the last "]:" can hold a definition.
    size_t lastPair = input.rfind("]:");
    enterSpan(first, input);
    for (size_t pos = 0; pos <= lastPair && pos < input.size();) {
        pos += parseBlock(first, document, input.substr(pos));
        dropWrittenBlocks(first, document);
    }
    leaveSpan(first);
    c.references = std::move(first.references);
    c.lastingBuffers = std::move(first.lastingBuffers);
    c.definitionsGathered = true;
}

// Each top-level block in turn is parsed, gets its inline pass, is written
// and is dropped, so the tree holds one top-level block at a time and memory
// follows the longest block, not the input.
void convertBlockByBlock(HtmlOutput& out, std::string_view input) {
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

// The blocks of the whole input are parsed first, which records every
// definition on the way, and kept; then each top-level block in turn gets
// its inline pass and is written.
void convertWholeTree(HtmlOutput& out, std::string_view input) {
    Conversion c;
    // About one block for every 64 bytes of real documents.
    c.nodes.reserve(input.size() / 64 + 16);
    int document = newNode(c, Kind::Document);
    parseBlocks(c, document, input);
    c.blockCount = c.nodes.size();
    for (int block = c.nodes[document].firstChild; block != kNone; block = c.nodes[block].next) {
        c.nodes.resize(c.blockCount);
        parseInlinesBelow(c, block);
        writeBlock(out, c, block);
    }
}

// Below this size the tree of the whole input (blocks and the texts kept for
// them, about the size of the input again) costs less than a second pass.
// Both ways give the same bytes.
constexpr size_t kWholeTreeBelow = size_t(1) << 20;

void convertInto(HtmlOutput& out, std::string_view input) {
    if (input.size() < kWholeTreeBelow) {
        convertWholeTree(out, input);
    } else {
        convertBlockByBlock(out, input);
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
