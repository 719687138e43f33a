#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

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

// A fresh name beside path for a file that is being completed. The dot keeps
// it out of sight; the process id and a counter keep two writers apart.
std::string temporaryName(const std::string& path) {
    static unsigned counter = 0;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return folder + "." + path.substr(folder.size()) + ".sitro-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Whether a finished file replaces what stands at its path or may only take
// a path where nothing stands.
enum class Publish { Replace, Create };

// Gives the finished unnamed file its path: a new file is linked there
// directly, which fails when the path is taken; a replacement gets a
// temporary name first and is then moved over path. Nothing when the file
// cannot be named at all (no /proc): the caller writes a named file instead.
std::optional<MaybeError> publishUnnamed(int fd, const std::string& path, Publish publish) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (publish == Publish::Create) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return MaybeError{};
        if (errno == ENOENT) return std::nullopt;
        return systemError("create", path, errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporaryName(path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        if (::rename(temporary.c_str(), path.c_str()) == 0) return MaybeError{};
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return systemError("rename", path, renameError);
    }
    return systemError("link", path, EEXIST);
}

// The file is written unnamed, so that a run killed half-way leaves nothing
// behind; it gets a name only once complete. Nothing when the file system
// or the system cannot do this.
std::optional<MaybeError> writeUnnamed(const std::string& path, std::string_view content, Publish publish) {
    const int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)) return std::nullopt;
    if (fd < 0) return systemError("open", path, errno);
    std::optional<MaybeError> result = writeAll(fd, path, content);
    if (!*result) result = publishUnnamed(fd, path, publish);
    ::close(fd);
    return result;
}

// Where the file system has no unnamed files: a hidden temporary file beside
// path, moved over path or linked to it, and removed again.
MaybeError writeNamed(const std::string& path, std::string_view content, Publish publish) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return systemError("open", path, errno);
    }
    if (fd < 0) return systemError("open", path, EEXIST);
    MaybeError error = writeAll(fd, path, content);
    MaybeError closeError = closeFile(fd, path);
    if (!error) error = closeError;
    if (publish == Publish::Replace) {
        if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = systemError("rename", path, errno);
        if (error) ::unlink(temporary.c_str());
        return error;
    }
    if (!error && ::link(temporary.c_str(), path.c_str()) != 0) error = systemError("create", path, errno);
    ::unlink(temporary.c_str());
    return error;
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

MaybeError tryWriteFile(const std::string& path, std::string_view content) {
    if (std::optional<MaybeError> unnamed = writeUnnamed(path, content, Publish::Replace)) return *unnamed;
    return writeNamed(path, content, Publish::Replace);
}

MaybeError tryCreateFile(const std::string& path, std::string_view content) {
    if (std::optional<MaybeError> unnamed = writeUnnamed(path, content, Publish::Create)) return *unnamed;
    return writeNamed(path, content, Publish::Create);
}

void writeFile(const std::string& path, const std::string& newContent) {
    const MaybeError error = tryWriteFile(path, newContent);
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

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

MaybeError lockFolder(const std::string& path, LockMode mode, FolderLock& lock) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemError("open", path, errno);
    while (::flock(fd, mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return systemError("lock", path, error);
    }
    lock = FolderLock(fd);
    return std::nullopt;
}
