#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

extern char** environ;

namespace {

std::string reason(int errnum) { return systemReason(errnum); }

Error systemError(std::string_view operation, const std::string& path, int errnum) {
    return Error{std::string(operation) + " " + path + ": " + reason(errnum)};
}

// The system would take the name only up to its NUL byte, and so open,
// write or copy another file than the one named.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

Error nulError(std::string_view operation, const std::string& path) {
    return Error{std::string(operation) + " " + path + ": the name holds a NUL byte"};
}

// Reads until the end of the file, appending to text.
MaybeError readRest(int fd, const std::string& path, std::string& text) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return systemError("read", path, errno);
        if (got == 0) return std::nullopt;
        text.append(buffer, static_cast<size_t>(got));
    }
}

// Reads the regular file open at fd whole, in one piece of the size the file
// system gives (a file that grows meanwhile is read to its end).
MaybeError readRegular(int fd, const std::string& path, std::string& text) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return systemError("read", path, errno);
    if (S_ISDIR(info.st_mode)) return systemError("read", path, EISDIR);
    if (!S_ISREG(info.st_mode)) return Error{"read " + path + ": not a regular file"};
    try {
        text.resize(static_cast<size_t>(info.st_size));
        size_t filled = 0;
        while (filled < text.size()) {
            const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return systemError("read", path, errno);
            if (got == 0) break;
            filled += static_cast<size_t>(got);
        }
        const bool shorter = filled < text.size();
        text.resize(filled);
        return shorter ? std::nullopt : readRest(fd, path, text);
    } catch (const std::bad_alloc&) {
        text = std::string();
        return systemError("read", path, ENOMEM);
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

// Temporary files are named ".sitro-PID-N": the dot keeps them out of sight,
// the process id and a counter keep two writers apart and tell whether the
// writer is still alive. The name is short, so any page name that fits the
// file system leaves room for it.
constexpr std::string_view temporaryPrefix = ".sitro-";

// A fresh name beside path for a file that is being completed.
std::string temporaryName(const std::string& path) {
    static unsigned counter = 0;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return folder + std::string(temporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The process id in a temporary file's name; nothing for any other name.
std::optional<pid_t> temporaryWriter(std::string_view name) {
    if (!name.starts_with(temporaryPrefix)) return std::nullopt;
    name.remove_prefix(temporaryPrefix.size());
    const size_t dash = name.find('-');
    const auto allDigits = [](std::string_view digits) {
        return !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string_view::npos || !allDigits(name.substr(0, dash)) || !allDigits(name.substr(dash + 1)))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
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

// Gives the file open at fd the owner, group and permissions of the one it
// replaces, before it is seen at path. Only the owner the file would lose
// is a failure: a group the writer may not give is left as it comes.
MaybeError takeOwnership(int fd, const std::string& path, const FileOwnership* like) {
    if (!like) return std::nullopt;
    if (::fchown(fd, like->owner, like->group) != 0 && ::fchown(fd, like->owner, static_cast<gid_t>(-1)) != 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_uid != like->owner)
            return Error{"write " + path + ": the file would lose its owner (user " + std::to_string(like->owner) +
                         ")"};
    }
    if (::fchmod(fd, like->mode & 07777) != 0) return systemError("chmod", path, errno);
    return std::nullopt;
}

// The file is written unnamed, so that a run killed half-way leaves nothing
// behind; it gets a name only once complete. Nothing when the file system
// or the system cannot do this.
std::optional<MaybeError> writeUnnamed(const std::string& path, std::string_view content, Publish publish,
                                       const FileOwnership* like = nullptr) {
    const int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)) return std::nullopt;
    if (fd < 0) return systemError("open", path, errno);
    std::optional<MaybeError> result = writeAll(fd, path, content);
    if (!*result) result = takeOwnership(fd, path, like);
    if (!*result) result = publishUnnamed(fd, path, publish);
    ::close(fd);
    return result;
}

// Where the file system has no unnamed files: a hidden temporary file beside
// path, moved over path or linked to it, and removed again.
MaybeError writeNamed(const std::string& path, std::string_view content, Publish publish,
                      const FileOwnership* like = nullptr) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return systemError("open", path, errno);
    }
    if (fd < 0) return systemError("open", path, EEXIST);
    MaybeError error = writeAll(fd, path, content);
    if (!error) error = takeOwnership(fd, path, like);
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
    const char* argv[] = {"cp", "-rf", source.c_str(), destination.c_str(), nullptr};
    const ProgramRun run = runProgram(argv, Output::Discarded);
    if (run.startError == ENOENT) return Error{"executable file not found in $PATH"};
    if (run.startError != 0) return Error{"start cp: " + reason(run.startError)};
    if (run.waitError != 0) return Error{"wait for cp: " + reason(run.waitError)};
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0)
        return Error{"exit status " + std::to_string(WEXITSTATUS(run.status))};
    if (WIFSIGNALED(run.status)) return Error{"signal: " + signalReason(WTERMSIG(run.status))};
    return std::nullopt;
}

}  // namespace

ProgramRun runProgram(const char* const argv[], Output output) {
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output == Output::Discarded) {
        posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&streams, STDOUT_FILENO, STDERR_FILENO);
    }

    // The program starts with the signals as a shell would give them: this
    // process ignores SIGPIPE, and the preview blocks the signals it waits
    // for on a thread of its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    ProgramRun run;
    pid_t child = 0;
    run.startError = posix_spawnp(&child, argv[0], &streams, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (run.startError != 0) return run;
    while (::waitpid(child, &run.status, 0) < 0) {
        if (errno != EINTR) {
            run.waitError = errno;
            break;
        }
    }
    return run;
}

ReadResult tryReadFile(const std::string& path) {
    if (holdsNul(path)) return {"", nulError("open", path)};
    // Without blocking: opening a pipe that no one writes to would wait forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {"", systemError("open", path, errno)};
    ReadResult result;
    result.error = readRegular(fd, path, result.text);
    const MaybeError closeError = closeFile(fd, path);
    if (!result.error) result.error = closeError;
    if (result.error) result.text = std::string();
    return result;
}

std::optional<std::string> readFileChecked(const std::string& path) {
    ReadResult result = tryReadFile(path);
    if (!result.error) return std::move(result.text);
    printStatus(Colour::Red, path);
    check(result.error);
    return std::nullopt;
}

std::string readFile(const std::string& path) { return readFileChecked(path).value_or(""); }

MaybeError tryWriteFile(const std::string& path, std::string_view content) {
    if (holdsNul(path)) return nulError("write", path);
    if (std::optional<MaybeError> unnamed = writeUnnamed(path, content, Publish::Replace)) return *unnamed;
    return writeNamed(path, content, Publish::Replace);
}

MaybeError tryCreateFile(const std::string& path, std::string_view content) {
    if (holdsNul(path)) return nulError("write", path);
    if (std::optional<MaybeError> unnamed = writeUnnamed(path, content, Publish::Create)) return *unnamed;
    return writeNamed(path, content, Publish::Create);
}

MaybeError tryReplaceFileAs(const std::string& path, std::string_view content, const FileOwnership& like) {
    if (holdsNul(path)) return nulError("write", path);
    if (std::optional<MaybeError> unnamed = writeUnnamed(path, content, Publish::Replace, &like)) return *unnamed;
    return writeNamed(path, content, Publish::Replace, &like);
}

bool writeFile(const std::string& path, const std::string& newContent) {
    const MaybeError error = tryWriteFile(path, newContent);
    check(error);
    printStatus(error ? Colour::Red : Colour::Green, path);
    return !error;
}

bool writeOutput(const std::string& path, const std::optional<std::string>& content) {
    if (content) return writeFile(path, *content);
    keepOutput(path);
    return false;
}

void keepOutput(const std::string& path) { printStatus(Colour::Red, path); }

void removeStaleTemporaries(const std::string& folder) {
    if (holdsNul(folder)) return;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const int folderFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<pid_t> writer = temporaryWriter(entry->d_name);
        if (!writer || *writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (holdsNul(path) || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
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
    const std::string line = source + " --> to --> " + destination;
    printStatus(Colour::Green, line);
    const MaybeError error = holdsNul(source) ? nulError("copy", source) : runCopy(source, destination);
    check(error);
    if (error) printStatus(Colour::Red, line);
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
