#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// The system's wording, made to continue a sentence.
std::string lowerFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string reason(int errnum) { return lowerFirst(std::strerror(errnum)); }

Error systemError(std::string_view operation, const std::string& path, int errnum) {
    return Error{std::string(operation) + " " + path + ": " + reason(errnum)};
}

MaybeError readAll(int fd, const std::string& path, std::string& text) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return systemError("read", path, errno);
        if (got == 0) return std::nullopt;
        text.append(buffer, static_cast<size_t>(got));
    }
}

MaybeError writeAll(int fd, const std::string& path, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return systemError("write", path, errno);
        text.remove_prefix(static_cast<size_t>(written));
    }
    return std::nullopt;
}

MaybeError closeFile(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) return systemError("close", path, errno);
    return std::nullopt;
}

MaybeError writeWholeFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return systemError("open", path, errno);
    MaybeError error = writeAll(fd, path, content);
    MaybeError closeError = closeFile(fd, path);
    return error ? error : closeError;
}

// Starts cp with its standard streams on /dev/null and waits for it.
MaybeError runCopy(const std::string& source, const std::string& destination) {
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&streams, STDOUT_FILENO, STDERR_FILENO);

    // The copy gets the default reaction to a broken pipe, which this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const char* argv[] = {"cp", "-rf", source.c_str(), destination.c_str(), nullptr};
    pid_t child = 0;
    const int startError = posix_spawnp(&child, "cp", &streams, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (startError == ENOENT) return Error{"executable file not found in $PATH"};
    if (startError != 0) return Error{"start cp: " + reason(startError)};

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return Error{"wait for cp: " + reason(errno)};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
    if (WIFSIGNALED(status)) return Error{"signal: " + lowerFirst(strsignal(WTERMSIG(status)))};
    return std::nullopt;
}

}  // namespace

ReadResult tryReadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {"", systemError("open", path, errno)};
    ReadResult result;
    result.error = readAll(fd, path, result.text);
    if (!result.error)
        result.error = closeFile(fd, path);
    else
        ::close(fd);
    if (result.error) result.text.clear();
    return result;
}

std::string readFile(const std::string& path) {
    ReadResult result = tryReadFile(path);
    if (result.error) {
        printStatus(Colour::Red, path);
        check(result.error);
    }
    return std::move(result.text);
}

void writeFile(const std::string& path, const std::string& newContent) {
    const MaybeError error = writeWholeFile(path, newContent);
    check(error);
    printStatus(error ? Colour::Red : Colour::Green, path);
}

std::vector<std::string> getLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

std::string concatStringsWithJumps(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

void copyRaw(const std::string& source, const std::string& destination) {
    printStatus(Colour::Green, source + " --> to --> " + destination);
    check(runCopy(source, destination));
}
