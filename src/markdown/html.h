#pragma once

#include <string>
#include <string_view>

#include "markdown/tree.h"

namespace md {

// Appends `text` with "&", "<", ">" and the double quote replaced by their
// entity references; every other byte is copied.
void escapeText(std::string_view text, std::string& out);

// Appends a link or image destination for an attribute value: character
// references are decoded first, then the result is escaped like text.
void escapeLink(std::string_view destination, std::string& out);

// Called before each top-level block is written; it may add nodes (the
// block's inlines) and drop those added for earlier blocks.
using BlockPreparer = void (*)(Conversion& c, int block);

// Writes the whole tree below the document node as one HTML fragment, a
// top-level block at a time, each after `prepare` has run for it.
// `sizeHint` is the expected length of the fragment.
std::string writeHtml(Conversion& c, BlockPreparer prepare, size_t sizeHint);

}  // namespace md
