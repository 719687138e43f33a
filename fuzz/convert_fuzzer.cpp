// Feeds arbitrary bytes to the converter: it must never crash, hang or trip
// a sanitizer, and must give the same bytes twice.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "markdown/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string first = md::convertMarkdown(input);
    if (md::convertMarkdown(input) != first) std::abort();
    return 0;
}
