#include "markdown/block.h"

namespace md {

size_t parseList(Conversion&, int, std::string_view, ListKind) { return 0; }

}  // namespace md
