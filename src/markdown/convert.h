#pragma once

// The converter's entry points: one Markdown file in, one HTML fragment out.
// Every call starts from a fresh state: nothing carries over from one file to
// the next.

#include <string>
#include <string_view>

namespace md {

// Converts the bytes of one Markdown file into one HTML fragment.
std::string convertMarkdown(std::string_view input);

// Converts like convertMarkdown and writes the fragment to the file
// descriptor `fd` as it is produced, never holding it whole. Returns 0, or
// the errno of the first write that failed (nothing more is written then).
int convertMarkdownTo(std::string_view input, int fd);

}  // namespace md
