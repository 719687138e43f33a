// A sequence of a writer's edits to a small site (two bytes each: which
// edit, and on what), after each of which a build that remembers the builds
// before it must leave public/ as a fresh build of the same site would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/site/site_edits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    // Long sequences say no more than short ones and cost a build a step.
    constexpr size_t longest = 2 * 24;
    std::string pattern = (fs::temp_directory_path() / "sitro-edits-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 0;
    const fs::path scratch = pattern;
    const std::optional<std::string> difference = site_edits::replay(data, std::min(size, longest), scratch);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    if (difference) {
        std::fprintf(stderr, "site_edits_fuzzer: the remembering build left public/ otherwise %s\n",
                     difference->c_str());
        std::abort();
    }
    return 0;
}
