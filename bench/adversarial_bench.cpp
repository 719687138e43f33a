// Times every adversarial family at sizes n and 10n and prints the ratio:
// a converter that stays linear shows about 10, and the run fails past 12 or
// a second at 10n. With --check n it is a growth check for a loaded machine:
// two runs at 10n and a ratio of up to 64, so that caches and noise cannot
// fail it while a quadratic family (a ratio near 100) still does. With
// --write DIR n it writes each family's input at size n into DIR instead,
// for comparing converters.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "adversarial.h"
#include "markdown/convert.h"

namespace {

// The fastest of a few runs, in seconds: the least disturbed by the machine.
double fastestConversion(const std::string& input, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::string html = md::convertMarkdown(input);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
        if (html.empty() && !input.empty()) std::abort();  // keeps the call from being optimised away
    }
    return best;
}

// One file per family, named by its place in the list and the size.
int writeInputs(const char* folder, size_t n) {
    size_t index = 0;
    for (const adversarial::Family& family : adversarial::families()) {
        std::string path = std::string(folder) + "/" + std::to_string(index++) + "-" + std::to_string(n) + ".md";
        std::ofstream(path, std::ios::binary) << family.make(n);
    }
    return 0;
}

constexpr std::string_view kUsage =
    "Usage: sitro-adversarial-bench [N]\n"
    "       sitro-adversarial-bench --check N\n"
    "       sitro-adversarial-bench --write DIR N\n"
    "Times the conversion of every adversarial input family at sizes N and 10N\n"
    "(default N: 10000) and prints how the time grows. Exit status 1 when a\n"
    "family grows by more than 12 (64 with --check) or takes a second at 10N\n"
    "(not with --check). --write writes each family's input at size N into DIR.\n"
    "\n"
    "  -h, --help  show this help and exit\n";

// A count of units: decimal digits only.
bool parseCount(const char* text, size_t& n) {
    char* end = nullptr;
    n = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0';
}

int usageError() {
    std::fprintf(stderr, "%.*s", int(kUsage.size()), kUsage.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "-h" || mode == "--help") {
        std::printf("%.*s", int(kUsage.size()), kUsage.data());
        return 0;
    }
    size_t n = 10000;
    if (mode == "--write") {
        if (argc != 4 || !parseCount(argv[3], n)) return usageError();
        return writeInputs(argv[2], n);
    }
    bool check = mode == "--check";
    if (check) ++argv, --argc;
    if (argc > 2 || (check && argc != 2) || (argc == 2 && !parseCount(argv[1], n))) return usageError();
    double maxRatio = check ? 64 : 12;
    double maxSeconds = check ? 1e9 : 1.0;
    std::printf("%-28s %12s %12s %12s %8s\n", "family", "bytes(10n)", "t(n) ms", "t(10n) ms", "ratio");
    bool allLinear = true;
    for (const adversarial::Family& family : adversarial::families()) {
        std::string small = family.make(n);
        std::string large = family.make(10 * n);
        double tSmall = fastestConversion(small, check ? 3 : 5);
        double tLarge = fastestConversion(large, check ? 2 : 3);
        double ratio = tLarge / std::max(tSmall, 1e-6);
        bool linear = ratio <= maxRatio && tLarge < maxSeconds;
        allLinear = allLinear && linear;
        std::printf("%-28.*s %12zu %12.3f %12.3f %8.1f%s\n", int(family.name.size()), family.name.data(), large.size(),
                    tSmall * 1e3, tLarge * 1e3, ratio, linear ? "" : "  <-- over target");
    }
    return allLinear ? 0 : 1;
}
