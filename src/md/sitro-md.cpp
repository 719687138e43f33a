// sitro-md: converts Markdown files, or standard input, with the very same
// converter the site build uses, and writes the HTML fragments to standard
// output one after another. For previewing a post and for benchmarks.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/errors.h"
#include "markdown/convert.h"
#include "markdown/huge_pages.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-md [--] [FILE]...\n"
    "Converts each Markdown FILE (standard input when none is given, or for \"-\")\n"
    "to an HTML fragment, exactly as the site build does, and writes the fragments\n"
    "to standard output one after another.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          end of options: every later argument is a FILE\n"
    "\n"
    "Exit status: 0; 1 when a file could not be read or the output could not be\n"
    "written; 2 for a command line it cannot use.\n";

// What went wrong, as exit status 1 reports it.
bool fail(const char* name, int error) {
    printError("sitro-md: " + std::string(name) + ": " + std::strerror(error) + "\n");
    return false;
}

// Writes all of `text` to standard output; returns 0 or the errno.
int writeOut(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(size_t(n));
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// One whole input. A large regular file is mapped: its bytes are read
// straight from the page cache, with no copy and no fresh memory to clear.
// Anything else (a small file, a pipe, a terminal) is read into a buffer
// that grows as needed and serves every later input, so that many small
// files cost one read each and no mapping.
struct Input {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    const char* mapped = nullptr;
    size_t size = 0;

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { unmap(); }
    void unmap() {
        if (mapped != nullptr) munmap(const_cast<char*>(mapped), size);
        mapped = nullptr;
    }
    std::string_view text() const { return {mapped != nullptr ? mapped : bytes.get(), size}; }
    // Room for at least `wanted` bytes; what is held already is kept.
    void reserve(size_t wanted) {
        if (wanted <= capacity) return;
        std::unique_ptr<char[]> larger(new char[wanted]);
        if (size != 0) std::memcpy(larger.get(), bytes.get(), size);
        bytes = std::move(larger);
        capacity = wanted;
        md::adviseHugePages(bytes.get(), capacity);
    }
};

// Mapping costs more than a copy below this size.
constexpr off_t mapFrom = off_t(1) << 20;

// Returns 0 or the errno of the failed read.
int readAll(int fd, Input& in) {
    in.unmap();
    in.size = 0;
    struct stat info {};
    bool sized = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (sized && info.st_size >= mapFrom) {
        void* map = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            in.mapped = static_cast<const char*>(map);
            in.size = size_t(info.st_size);
            return 0;
        }
    }
    // One byte of room beyond the size lets the end of the file be seen
    // without growing.
    in.reserve(sized ? size_t(info.st_size) + 1 : 64 * 1024);
    for (;;) {
        if (in.size == in.capacity) in.reserve(in.capacity * 2);
        ssize_t n = read(fd, in.bytes.get() + in.size, in.capacity - in.size);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        in.size += size_t(n);
    }
}

enum class Outcome { Converted, Unreadable, Unwritable };

// The fragments not yet written: many small ones go out in one write.
struct Pending {
    std::string html;
    int error = 0;

    // Writes what has collected; a message on standard error waits for it,
    // so that the two streams keep their order.
    int flush() {
        if (error == 0 && !html.empty()) error = writeOut(html);
        html.clear();
        return error;
    }
};

// Reads, converts and writes one file ("-" for standard input), reporting a
// failure on standard error, with `input` holding its bytes. Input that cannot
// fit in memory is unreadable.
Outcome convertFile(std::string_view path, Input& input, Pending& pending) {
    bool standardInput = path == "-";
    const char* name = standardInput ? "standard input" : path.data();
    int fd = standardInput ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (pending.flush() != 0) return fail("standard output", pending.error), Outcome::Unwritable;
        return fail(name, error), Outcome::Unreadable;
    }
    int error = 0;
    try {
        error = readAll(fd, input);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (!standardInput) close(fd);
    if (error != 0) {
        if (pending.flush() != 0) return fail("standard output", pending.error), Outcome::Unwritable;
        return fail(name, error), Outcome::Unreadable;
    }
    try {
        error = md::convertMarkdownAppendingTo(input.text(), STDOUT_FILENO, pending.html);
    } catch (const std::bad_alloc&) {
        // A fragment that cannot be made in memory (what was made of it is
        // written).
        if (pending.flush() != 0) return fail("standard output", pending.error), Outcome::Unwritable;
        printError("sitro-md: " + std::string(name) + ": out of memory\n");
        return Outcome::Unreadable;
    }
    if (error != 0) return fail("standard output", error), Outcome::Unwritable;
    return Outcome::Converted;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = readCommandLine(argc, argv, {});
    if (line.help || line.version) {
        int error = writeOut(line.help ? usage : versionBanner);
        return error == 0 ? 0 : (fail("standard output", error), 1);
    }
    if (line.wrong) return usageError("sitro-md", *line.wrong);
    // A closed standard output would otherwise be taken by the first file
    // opened, and the fragment written over it.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) return fail("standard output", errno), 1;
    std::vector<std::string_view> files = line.operands;
    if (files.empty()) files.push_back("-");
    bool allConverted = true;
    Input input;
    Pending pending;
    for (std::string_view file : files) {
        Outcome outcome = convertFile(file, input, pending);
        if (outcome == Outcome::Unwritable) return 1;
        allConverted = allConverted && outcome == Outcome::Converted;
    }
    if (pending.flush() != 0) return fail("standard output", pending.error), 1;
    return allConverted ? 0 : 1;
}
