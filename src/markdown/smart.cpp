#include "markdown/smart.h"

namespace md {

void appendSmartPunctuation(std::string_view escaped, QuoteState& quotes, std::string& out) {
    (void)quotes;
    out += escaped;
}

}  // namespace md
