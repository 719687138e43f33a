#pragma once

#include <string_view>

#include "markdown/appender.h"

namespace md {

// Whether the last single and the last double quote decided were opening
// ones. Shared by every text run of one conversion.
struct QuoteState {
    bool singleOpen = false;
    bool doubleOpen = false;
};

// Appends one text run escaped for HTML ("&", "<", ">" and the double quote
// as entity references), with straight quotes, dashes, ellipses, (c) (r)
// (tm) and fractions replaced by their typographic forms, in one scan.
void appendText(std::string_view text, QuoteState& quotes, Appender& out);

}  // namespace md
