// Times every adversarial family at sizes n and 10n and prints the ratio of
// the times and, where the kernel lets it count them, of the instructions: a
// converter that stays linear shows about 10, and the run fails past 12 or a
// second at 10n. Every conversion starts with a heap handed back and caches
// swept, as in a process of its own. With --check n it is a growth check for
// a loaded machine: two runs at 10n, an instruction ratio of up to 12 and a
// time ratio of up to 24 (a family over it is timed once more), so that noise
// cannot fail it while a quadratic family (a ratio near 100) still does. With
// --write DIR n it writes each family's input at size n into DIR instead, for
// comparing converters.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "adversarial.h"
#include "markdown/convert.h"

#if defined(__GLIBC__) && __has_include(<malloc.h>)
#include <malloc.h>
#endif

#if __has_include(<linux/perf_event.h>)
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#define SITRO_COUNT_INSTRUCTIONS 1
#endif

namespace {

// The instructions this process retires in user space, where the kernel lets
// a program count them: unlike time, the count does not depend on the load of
// the machine, so its growth can be held to a tight bound.
class InstructionCounter {
public:
    InstructionCounter() {
#ifdef SITRO_COUNT_INSTRUCTIONS
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
#endif
    }
    ~InstructionCounter() {
#ifdef SITRO_COUNT_INSTRUCTIONS
        if (fd_ >= 0) close(fd_);
#endif
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool available() const { return fd_ >= 0; }
    // The count so far, or 0 without a counter.
    double read() const {
        unsigned long long count = 0;
#ifdef SITRO_COUNT_INSTRUCTIONS
        if (fd_ < 0 || ::read(fd_, &count, sizeof count) != ssize_t(sizeof count)) return 0;
#endif
        return double(count);
    }

private:
    int fd_ = -1;
};

// The fastest of a few runs, in seconds: the least disturbed by the machine;
// and the fewest instructions.
struct Cost {
    double seconds = 1e9;
    double instructions = 1e300;
};

// The fragments and inputs of one family are freed before the next is made,
// but the allocator may serve a later large fragment from the freed heap and
// keep its pages when that fragment is freed in turn; handing them back
// between families keeps the run's peak at that of its largest family.
void releaseFreedMemory() {
#if defined(__GLIBC__) && __has_include(<malloc.h>)
    malloc_trim(0);
#endif
}

// Twice the last-level cache of a common core complex, 32 MiB. (The size
// the system reports may be that of the whole package, ten times as much,
// and the run's peak memory would grow by as much again.)
constexpr size_t kSweepBytes = size_t(64) << 20;
volatile unsigned sweepSum;

// Each conversion starts as it would in a process of its own: with the heap
// handed back and caches that hold nothing of the run before. Otherwise the
// runs at n, whose input and tables fit in the cache, would find them there
// and those at 10n could not, and the growth would tell the cache's size
// rather than the converter's. The cache is filled by reading a buffer
// written once, so that no dirty lines are left to be written back during
// the conversion.
void startCold() {
    releaseFreedMemory();
    static const std::vector<unsigned char> sweep(kSweepBytes, 1);
    unsigned sum = 0;
    for (size_t i = 0; i < sweep.size(); i += 64) sum += sweep[i];
    sweepSum = sum;
}

Cost leastConversionCost(const InstructionCounter& counter, const std::string& input, int runs) {
    Cost best;
    for (int i = 0; i < runs; ++i) {
        startCold();
        double before = counter.read();
        auto start = std::chrono::steady_clock::now();
        std::string html = md::convertMarkdown(input);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best.instructions = std::min(best.instructions, counter.read() - before);
        best.seconds = std::min(best.seconds, elapsed.count());
        if (html.empty() && !input.empty()) std::abort();  // keeps the call from being optimised away
    }
    return best;
}

// A family's least costs at sizes n and 10n.
struct Timing {
    Cost small;
    Cost large;
    size_t largeBytes;
};

Timing timeFamily(const InstructionCounter& counter, const adversarial::Family& family, size_t n, int smallRuns,
                  int largeRuns) {
    // One input at a time, so that the smaller adds nothing to the peak.
    Cost small = leastConversionCost(counter, family.make(n), smallRuns);
    std::string large = family.make(10 * n);
    return {small, leastConversionCost(counter, large, largeRuns), large.size()};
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
    "(default N: 10000) and prints how the time and the instruction count grow.\n"
    "Exit status 1 when a family's instructions grow by more than 12, its time\n"
    "by more than 12 (24 with --check), or it takes a second at 10N (not with\n"
    "--check). --write writes each family's input at size N into DIR.\n"
    "\n"
    "  -h, --help  show this help and exit\n";

// Bounds on growth from n to 10n. Instruction counts vary little from run to
// run, so their bound sits just above the 10 of a linear family. Time on a
// loaded machine varies by more, but a quadratic family (near 100) still
// stands far above its bound.
constexpr double kInstructionGrowth = 12;
constexpr double kCheckTimeGrowth = 24;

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
    // A linear family retires about 10 times the instructions at 10n; its
    // time grows by more where caches stop holding the larger input.
    double maxRatio = check ? kCheckTimeGrowth : 12;
    double maxSeconds = check ? 1e9 : 1.0;
    InstructionCounter counter;
    std::printf("%-28s %12s %12s %12s %8s %8s\n", "family", "bytes(10n)", "t(n) ms", "t(10n) ms", "ratio",
                counter.available() ? "instr" : "");
    bool allLinear = true;
    for (const adversarial::Family& family : adversarial::families()) {
        Timing t = timeFamily(counter, family, n, check ? 3 : 5, check ? 2 : 3);
        releaseFreedMemory();
        double ratio = t.large.seconds / std::max(t.small.seconds, 1e-6);
        if (check && ratio > maxRatio) {
            // One disturbed run can exceed the bound; a super-linear path
            // exceeds it again.
            t = timeFamily(counter, family, n, 3, 2);
            releaseFreedMemory();
            ratio = t.large.seconds / std::max(t.small.seconds, 1e-6);
        }
        double instructionRatio = t.large.instructions / std::max(t.small.instructions, 1.0);
        bool linear = ratio <= maxRatio && t.large.seconds < maxSeconds &&
                      (!counter.available() || instructionRatio <= kInstructionGrowth);
        allLinear = allLinear && linear;
        std::printf("%-28.*s %12zu %12.3f %12.3f %8.1f", int(family.name.size()), family.name.data(), t.largeBytes,
                    t.small.seconds * 1e3, t.large.seconds * 1e3, ratio);
        if (counter.available()) std::printf(" %8.2f", instructionRatio);
        std::printf("%s\n", linear ? "" : "  <-- over target");
        std::fflush(stdout);
    }
    return allLinear ? 0 : 1;
}
