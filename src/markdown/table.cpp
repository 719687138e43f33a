#include "markdown/block.h"

namespace md {

size_t parseTable(Conversion&, int, std::string_view) { return 0; }

}  // namespace md
