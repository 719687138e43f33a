// Fills an arbitrary template with placeholders taken from the input itself:
// the first line names up to three keys separated by tabs, and their
// replacement texts are the keys reversed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t lineEnd = input.find('\n');
    std::string keys = input.substr(0, lineEnd);
    std::string pageTemplate = lineEnd == std::string::npos ? "" : input.substr(lineEnd + 1);
    Placeholders m;
    size_t start = 0;
    for (int i = 0; i < 3 && start <= keys.size(); ++i) {
        size_t tab = std::min(keys.find('\t', start), keys.size());
        std::string key = keys.substr(start, tab - start);
        std::string value(key.rbegin(), key.rend());
        if (!key.empty()) m[key] = value;
        start = tab + 1;
    }
    std::string filled = putHTMLToTemplate(pageTemplate, m);
    if (filled.empty() || filled.back() != '\n') std::abort();
    return 0;
}
