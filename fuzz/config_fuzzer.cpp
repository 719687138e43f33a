// Feeds arbitrary bytes to the configuration decoder: any text must either
// decode or be described, never crash, hang or trip a sanitizer.
#include <cstdint>
#include <string>

#include "readConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Config decoded;
    MaybeError error = decodeConfig("sitro.json", text, decoded);
    if (!error) (void)formatConfig(decoded);
    return 0;
}
