#include "markdown/convert.h"

#include <algorithm>
#include <optional>

#include "markdown/block.h"
#include "markdown/definitions.h"
#include "markdown/freed_memory.h"
#include "markdown/html.h"

namespace md {
namespace {

// Each top-level block in turn is parsed, is written (its inline texts
// parsed as they are written) and is dropped, so the tree holds one
// top-level block at a time and memory follows the longest block, not the
// input. Inputs of every size take this one way.
void convertInto(HtmlOutput& out, std::string_view input) {
    Conversion c;
    c.input = input;
    std::optional<LookAhead> ahead;
    // Every definition holds "]:", so without that pair there is nothing to
    // look ahead for.
    if (input.find("]:") != std::string_view::npos) startLookAhead(ahead.emplace(), c, input);
    int document = newNode(c, Kind::Document);
    enterSpan(c, input);
    for (size_t pos = 0; pos < input.size();) {
        // An empty line makes no block and leaves nothing to write or drop.
        if (input[pos] == '\n') {
            ++pos;
            if (ahead) ahead->known = std::max(ahead->known, pos);
            continue;
        }
        int written = c.nodes[document].lastChild;
        // The look-ahead has recorded the definitions of the blocks it parsed.
        c.definitionsGathered = ahead && pos < ahead->known;
        pos += parseBlock(c, document, input.substr(pos));
        if (ahead) ahead->known = std::max(ahead->known, pos);
        c.blockCount = c.nodes.size();
        c.blockAttributeCount = c.attributes.size();
        int block = written == kNone ? c.nodes[document].firstChild : c.nodes[written].next;
        for (; block != kNone; block = c.nodes[block].next) {
            c.nodes.shrink(c.blockCount);
            c.attributes.resize(c.blockAttributeCount);
            writeBlock(out, c, block);
        }
        dropWrittenBlocks(c, document);
    }
    leaveSpan(c);
}

// Short documents leave too little freed memory to be worth the walk over
// the heap.
constexpr size_t kLongDocument = 4 * 1024 * 1024;

void releaseMemoryOf(std::string_view input) {
    if (input.size() >= kLongDocument) releaseFreedMemory();
}

}  // namespace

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
        kept.text = {};
        kept.span = 0;
        c.nodes.shrink(2);
        c.attributes.resize(1);
        c.nodes[document].firstChild = c.nodes[document].lastChild = 1;
    }
    if (!c.buffers.empty()) {
        if (!c.otherSpanMemos.empty()) c.otherSpanMemos.clear();
        c.buffers.clear();
    }
}

std::string convertMarkdown(std::string_view input) {
    HtmlOutput out;
    // Most fragments are a little longer than their Markdown; a long one is
    // collected in pieces.
    out.reserve(std::min(input.size() + input.size() / 4, HtmlOutput::kPieceSize + HtmlOutput::kPieceSize / 4));
    convertInto(out, input);
    releaseMemoryOf(input);
    return out.joined();
}

int convertMarkdownTo(std::string_view input, int fd) {
    HtmlOutput out;
    out.fd = fd;
    out.reserve(HtmlOutput::kFlushSize * 2);
    convertInto(out, input);
    releaseMemoryOf(input);
    out.flush();
    return out.error;
}

int convertMarkdownAppendingTo(std::string_view input, int fd, std::string& pending) {
    HtmlOutput out;
    out.fd = fd;
    out.continueAfter(std::move(pending));
    try {
        convertInto(out, input);
    } catch (...) {
        // What was converted before the failure is still written.
        pending = out.rest();
        throw;
    }
    out.flushIfFull();
    pending = out.rest();
    return out.error;
}

}  // namespace md
