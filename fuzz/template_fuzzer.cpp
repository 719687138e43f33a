// Fills an arbitrary template with placeholders taken from the input itself
// and compares the result with a naive scan of each line from left to right.
// The input's first line names up to three keys separated by tabs; a key's
// text is the key reversed, a line feed and the key again, so a filling that
// searched inserted text again, or split it into lines, would show.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "site/build.h"

namespace {

// The placeholders named on the first line. A page's keys never contain one
// another, so a key contained in an earlier one is left out, and the reverse.
Placeholders placeholdersFrom(std::string_view keys) {
    Placeholders m;
    size_t start = 0;
    for (int i = 0; i < 3 && start <= keys.size(); ++i) {
        const size_t tab = std::min(keys.find('\t', start), keys.size());
        const std::string key(keys.substr(start, tab - start));
        start = tab + 1;
        const bool overlaps = std::any_of(m.begin(), m.end(), [&](const auto& entry) {
            return entry.first.find(key) != std::string::npos || key.find(entry.first) != std::string::npos;
        });
        if (!key.empty() && !overlaps) m[key] = std::string(key.rbegin(), key.rend()) + "\n" + key;
    }
    return m;
}

// Every line of the template, each followed by a line feed, with every key
// found while walking the line byte by byte replaced by its text.
std::string naiveFill(std::string_view pageTemplate, const Placeholders& m) {
    std::string filled;
    size_t lineStart = 0;
    for (;;) {
        const size_t lineEnd = std::min(pageTemplate.find('\n', lineStart), pageTemplate.size());
        const std::string_view line = pageTemplate.substr(lineStart, lineEnd - lineStart);
        for (size_t at = 0; at < line.size();) {
            const auto key = std::find_if(m.begin(), m.end(),
                                          [&](const auto& entry) { return line.substr(at).starts_with(entry.first); });
            if (key == m.end()) {
                filled += line[at++];
            } else {
                filled += key->second;
                at += key->first.size();
            }
        }
        filled += '\n';
        if (lineEnd == pageTemplate.size()) return filled;
        lineStart = lineEnd + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t keysEnd = std::min(input.find('\n'), input.size());
    const Placeholders m = placeholdersFrom(std::string_view(input).substr(0, keysEnd));
    const std::string pageTemplate = keysEnd == input.size() ? "" : input.substr(keysEnd + 1);
    if (putHTMLToTemplate(pageTemplate, m) != naiveFill(pageTemplate, m)) {
        std::fprintf(stderr, "template_fuzzer: the filled template differs from a plain scan\n");
        std::abort();
    }
    return 0;
}
