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

// Writes the whole tree below the document node as one HTML fragment.
std::string writeHtml(const Conversion& c);

}  // namespace md
