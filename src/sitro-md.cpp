// sitro-md: converts Markdown files, or standard input, with the very same
// converter the site build uses, and writes the HTML fragments to standard
// output one after another. For previewing a post and for benchmarks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "markdown/convert.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: sitro-md [FILE]...\n"
    "Converts each Markdown FILE (standard input when none is given) to an HTML\n"
    "fragment, exactly as the site build does, and writes the fragments to\n"
    "standard output one after another.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0, or 1 when a file could not be read.\n";

// Reads straight into the string, sized from the file when it has a size,
// so that a large input is neither copied nor regrown on the way in.
bool readAll(int fd, std::string& out) {
    struct stat info {};
    // Room for the end of file to be seen without growing.
    size_t room = (fstat(fd, &info) == 0 && info.st_size > 0 ? size_t(info.st_size) : 0) + 4096;
    size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(std::max(out.size() * 2, room));
        ssize_t n = read(fd, out.data() + used, out.size() - used);
        if (n == 0) {
            out.resize(used);
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            out.resize(used);
            return false;
        }
        used += size_t(n);
    }
}

void writeAll(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(size_t(n));
    }
}

// Converts and writes one text; a text whose HTML cannot fit in memory is
// reported instead.
bool convertAndWrite(const std::string& input, const char* name) {
    try {
        writeAll(md::convertMarkdown(input));
        return true;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sitro-md: %s: out of memory\n", name);
        return false;
    }
}

// Reads and converts one file; reports a failure on standard error.
bool convertFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    std::string input;
    if (fd < 0 || !readAll(fd, input)) {
        int error = errno;
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "sitro-md: %s: %s\n", path, std::strerror(error));
        return false;
    }
    close(fd);
    return convertAndWrite(input, path);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            writeAll(kUsage);
            return 0;
        }
    }
    if (argc == 1) {
        std::string input;
        if (!readAll(STDIN_FILENO, input)) {
            std::fprintf(stderr, "sitro-md: standard input: %s\n", std::strerror(errno));
            return 1;
        }
        return convertAndWrite(input, "standard input") ? 0 : 1;
    }
    bool allRead = true;
    for (int i = 1; i < argc; ++i) allRead = convertFile(argv[i]) && allRead;
    return allRead ? 0 : 1;
}
