#pragma once

#include <string>
#include <string_view>

namespace md {

// Whether the last single and the last double quote decided were opening
// ones. Shared by every text run of one conversion.
struct QuoteState {
    bool singleOpen = false;
    bool doubleOpen = false;
};

// Appends one text run, already escaped for HTML, with straight quotes, dashes,
// ellipses, (c) (r) (tm) and fractions replaced by their typographic forms.
void appendSmartPunctuation(std::string_view escaped, QuoteState& quotes, std::string& out);

}  // namespace md
