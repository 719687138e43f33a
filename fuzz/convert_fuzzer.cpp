// Feeds arbitrary bytes to the converter. Beyond never crashing, hanging or
// tripping a sanitizer: valid UTF-8 in gives valid UTF-8 out, the heading ids
// of one document are distinct, and a sample of the inputs converted twice
// gives the same bytes (every input twice would halve the fuzzing speed).
// Under libFuzzer, a conversion of 4 KB or more must also cost no more than
// kMicrosecondsPerByte of CPU time per byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "cpu_time.h"
#include "markdown/convert.h"
#include "utf8.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "convert_fuzzer: %s\n", what);
    std::abort();
}

// The ids of the headings in html are all different. Only called when the
// input holds no "<" and no '"': then every "<hN id=\"" of the output opens a
// heading the converter wrote, and its id ends at the next quote.
bool headingIdsDistinct(std::string_view html) {
    std::set<std::string_view> ids;
    for (size_t at = html.find("<h"); at != std::string_view::npos; at = html.find("<h", at + 1)) {
        std::string_view open = html.substr(at);
        if (open.size() < 8 || open[2] < '1' || open[2] > '6' || open.substr(3, 5) != " id=\"") continue;
        std::string_view rest = open.substr(8);
        if (!ids.insert(rest.substr(0, rest.find('"'))).second) return false;
    }
    return true;
}

#ifdef SITRO_FUZZING
// Linear time in the input: real conversions cost at most a few microseconds
// per byte under the sanitizers, so a path quadratic in the input crosses ten
// times that on inputs of a few kilobytes, long before the per-input limit.
constexpr double kMicrosecondsPerByte = 30;
constexpr size_t kTimedFrom = 4096;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
#ifdef SITRO_FUZZING
    const double start = cpuMicroseconds();
#endif
    const std::string html = md::convertMarkdown(input);
#ifdef SITRO_FUZZING
    if (size >= kTimedFrom && cpuMicroseconds() - start > kMicrosecondsPerByte * double(size))
        fail("the conversion took more time per byte than a linear one");
#endif
    if (isValidUtf8(input) && !isValidUtf8(html)) fail("valid UTF-8 gave invalid UTF-8");
    if (input.find_first_of("<\"") == std::string_view::npos && !headingIdsDistinct(html))
        fail("two headings got the same id");
    // Chosen by content, so a reproduction of one input makes the same choice.
    if (std::hash<std::string_view>{}(input) % 8 == 0 && md::convertMarkdown(input) != html)
        fail("two conversions of one input differ");
    return 0;
}
