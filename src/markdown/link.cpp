#include "markdown/inline.h"

namespace md {

size_t parseReferenceDefinition(Conversion&, std::string_view) { return 0; }

Match matchLink(Conversion&, std::string_view, size_t) { return {}; }
Match matchImage(Conversion&, std::string_view, size_t) { return {}; }
Match matchCaretLink(Conversion&, std::string_view, size_t) { return {}; }
Match matchBareAddress(Conversion&, std::string_view, size_t) { return {}; }

AutolinkAttempt matchAngleAutolink(Conversion&, std::string_view, size_t, size_t nameEnd) { return {{}, nameEnd}; }

}  // namespace md
