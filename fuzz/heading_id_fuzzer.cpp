// Makes the ids on the input's lines unique one after another, as the
// headings of one document are, and compares every result with the rule
// written out plainly: while the id is taken, try the id, "-" and its counter
// plus one; if that is free, the id's counter goes up and the candidate is the
// result, else the id gets "-1" appended and is tested again. A free id is
// recorded with counter 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "markdown/block.h"

namespace {

std::string plainUniqueId(std::map<std::string, unsigned>& used, std::string id) {
    for (auto taken = used.find(id); taken != used.end(); taken = used.find(id)) {
        std::string candidate = id + "-" + std::to_string(taken->second + 1);
        if (used.count(candidate) == 0) {
            ++taken->second;
            id = std::move(candidate);
        } else {
            id += "-1";
        }
    }
    used.emplace(id, 0);
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    md::Conversion conversion;
    std::map<std::string, unsigned> used;
    for (size_t start = 0; start < input.size();) {
        const size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view id = input.substr(start, end - start);
        start = end + 1;
        if (id.empty()) continue;  // headings without an id are not numbered
        const std::string expected = plainUniqueId(used, std::string(id));
        const std::string_view got = md::uniqueHeadingId(conversion, id);
        if (got != expected) {
            std::fprintf(stderr, "heading_id_fuzzer: id \"%.*s\" became \"%.*s\", not \"%s\"\n", int(id.size()),
                         id.data(), int(got.size()), got.data(), expected.c_str());
            std::abort();
        }
    }
    return 0;
}
