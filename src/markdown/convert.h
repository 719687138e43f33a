#pragma once

#include <string>
#include <string_view>

#include "markdown/tree.h"

namespace md {

// Converts the bytes of one Markdown file into one HTML fragment. Every call
// starts from a fresh state: nothing carries over from one file to the next.
std::string convertMarkdown(std::string_view input);

// The last choice of the block dispatch: a paragraph starting at `text`,
// which ends at the first line that another block may interrupt it with.
// Returns the bytes consumed (always at least one line).
size_t parseParagraph(Conversion& c, int container, std::string_view text);

}  // namespace md
