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

// Converts like convertMarkdownTo, for one of many fragments written one
// after another: the fragment is collected after what `pending` holds and
// written to `fd` only in stretches of at least 64 KiB, so that many small
// fragments cost few writes; the rest stays in `pending` for the caller to
// write. Returns 0, or the errno of the first write that failed (nothing
// more is written then).
int convertMarkdownAppendingTo(std::string_view input, int fd, std::string& pending);

}  // namespace md
