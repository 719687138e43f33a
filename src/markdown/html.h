#pragma once

// Writing the element tree as HTML, one top-level block at a time, into an
// output that either collects the whole fragment or hands it on to a file
// descriptor in pieces.

#include <string>
#include <string_view>
#include <vector>

#include "markdown/appender.h"
#include "markdown/smart.h"
#include "markdown/tree.h"

namespace md {

// Appends `text` with "&", "<", ">" and the double quote replaced by their
// entity references; every other byte is copied.
void escapeText(std::string_view text, Appender& out);
void escapeText(std::string_view text, std::string& out);

// Appends a link or image destination for an attribute value: character
// references are decoded first, then the result is escaped like text.
void escapeLink(std::string_view destination, Appender& out);

// Where the HTML goes. Bytes collect in `text`; with a file descriptor they
// are written out once more than kFlushSize have collected, so a fragment of
// any length is never held whole. After a failed write nothing more is
// written and `error` holds the errno. Without one, a long fragment is set
// aside in pieces of kPieceSize and joined once at the end: a string grown
// to the whole length would hold it twice while it moves, and up to twice
// its length after.
struct HtmlOutput {
    static constexpr size_t kFlushSize = 64 * 1024;
    // Above the largest size the allocator serves from its heap, so a piece
    // goes back to the system as soon as it is joined.
    static constexpr size_t kPieceSize = 64 * 1024 * 1024;

    // Holds what is written only after finish(), which flush() and
    // joined() call; until then `appender` writes into room ahead.
    std::string text;
    Appender appender{text};
    int fd = -1;
    int error = 0;
    std::vector<std::string> pieces;

    // What carries over from one block to the next.
    bool markupWritten = false;
    QuoteState quotes;

    HtmlOutput() = default;
    HtmlOutput(const HtmlOutput&) = delete;
    HtmlOutput& operator=(const HtmlOutput&) = delete;

    void flushIfFull() {
        if (appender.size() >= (fd >= 0 ? kFlushSize : kPieceSize)) flush();
    }
    void reserve(size_t bytes) {
        text.reserve(bytes);
        appender.sync();
    }
    // Goes on after the bytes of `earlier`, and gives back what is not
    // written out.
    void continueAfter(std::string&& earlier) {
        text = std::move(earlier);
        appender.sync();
    }
    std::string rest() { return std::move(appender.finish()); }
    // Writes out what has collected, or sets it aside as a piece without a
    // file descriptor.
    void flush();
    // The whole fragment, without a file descriptor.
    std::string joined();
};

// Writes the top-level block `block` of `c`. A paragraph, heading, cell or
// caption without inline nodes has its text parsed as it is written.
void writeBlock(HtmlOutput& out, Conversion& c, int block);

inline bool isTableSection(Kind kind) {
    return kind == Kind::TableHead || kind == Kind::TableBody || kind == Kind::TableFoot;
}

// The blocks whose text is inline-parsed.
inline bool isInlineText(Kind kind) {
    return kind == Kind::Paragraph || kind == Kind::Heading || kind == Kind::Cell || kind == Kind::Caption;
}

}  // namespace md
