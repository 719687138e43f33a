#pragma once

#include <string>
#include <string_view>

namespace md {

// Converts the bytes of one Markdown file into one HTML fragment. Every call
// starts from a fresh state: nothing carries over from one file to the next.
std::string convertMarkdown(std::string_view input);

}  // namespace md
