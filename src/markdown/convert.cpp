#include "markdown/convert.h"

namespace md {

std::string convertMarkdown(std::string_view input) { return std::string(input); }

}  // namespace md
