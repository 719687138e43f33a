#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "core/paths.h"
#include "core/process.h"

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

MaybeError closeFile(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) return systemError("close", path, errno);
    return std::nullopt;
}

// A file descriptor closed when the value goes, also when an exception passes.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int descriptor) : fd(descriptor) {}
    OwnedFd(OwnedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Temporary files and staging folders are named ".sitro-PID-N": the dot
// keeps them out of sight, the process id and a counter keep two writers
// apart and tell whether the writer is still alive. The name is short, so
// any page name that fits the file system leaves room for it.
constexpr std::string_view temporaryPrefix = ".sitro-";

// A fresh name for a file or folder that is being completed, from whichever
// thread (the preview writes from several).
std::string temporaryName() {
    static std::atomic<unsigned> counter = 0;
    return std::string(temporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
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

// The part of path after its last "/" (folderPart, core/paths.h, is the part
// up to it).
std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool isLink(int folderFd, const char* name) {
    struct stat info {};
    return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Opens the folder of path for the *at calls (O_PATH). The folders after
// root are taken one by one as they stand, never through a symbolic link, so
// that a link left in the output folder cannot lead a write outside it. An
// empty root lets the system find path's folder as usual.
MaybeError openFolderOf(const std::string& root, const std::string& path, std::string_view operation, OwnedFd& folder) {
    const std::string folderPath(folderPart(path));
    const bool below = !root.empty() && folderPath.starts_with(root) &&
                       (root.ends_with('/') || folderPath.size() == root.size() || folderPath[root.size()] == '/');
    const std::string start = below ? root : folderPath;
    folder = OwnedFd(::open(start.empty() ? "." : start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return systemError("open", path, errno);
    if (!below) return std::nullopt;
    size_t stepStart = root.size();
    for (size_t stepEnd; (stepEnd = folderPath.find('/', stepStart)) != std::string::npos; stepStart = stepEnd + 1) {
        const std::string step = folderPath.substr(stepStart, stepEnd - stepStart);
        if (step.empty() || step == ".") continue;
        OwnedFd next(::openat(folder.fd, step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            const int openError = errno;
            if (isLink(folder.fd, step.c_str()))
                return Error{std::string(operation) + " " + path + ": " + folderPath.substr(0, stepEnd) +
                             " is a symbolic link"};
            return systemError("open", path, openError);
        }
        folder = std::move(next);
    }
    return std::nullopt;
}

// Whether a finished file replaces what stands at its path (moved over it,
// or swapped with it) or may only take a path where nothing stands.
enum class Publish { Replace, Swap, Create };

// Where a file is written: its folder, open, and its name in that folder;
// path names it in messages.
struct Target {
    int folder;
    std::string name;
    const std::string& path;
    bool vacant = false;  // nothing stood there a moment ago
    // The file standing there, kept when the new bytes turn out to be its
    // own (written Comparing::After); null when it is not such a file.
    const struct stat* keepIfSame = nullptr;
};

// The mode the system gives a new file made with 0644, read once before any
// thread starts, as reading it means setting it.
const mode_t newFileMode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0644 & ~mask);
}();

// A file standing at a target is compared with the new bytes only up to this
// size: the new bytes are held (outside the process, and only as many as
// there are) while they are compared, then copied when they differ.
constexpr off_t largestCompared = 64 << 20;

// Whether a standing file with info is what a write of the same bytes would
// leave, so that it may be kept in its place: a regular file of ours with
// the new file's mode, and not too large to compare.
bool keepable(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & 07777) == newFileMode && info.st_uid == ::geteuid() &&
           info.st_size <= largestCompared;
}

// Whether the files open at a and b hold the same size bytes from their start.
bool sameBytes(int a, int b, off_t size) {
    char left[1 << 15], right[1 << 15];
    for (off_t at = 0; at < size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(sizeof left, size - at));
        if (::pread(a, left, want, at) != static_cast<ssize_t>(want) ||
            ::pread(b, right, want, at) != static_cast<ssize_t>(want) || std::memcmp(left, right, want) != 0)
            return false;
        at += static_cast<off_t>(want);
    }
    return true;
}

// Whether the new file, written whole at fd, holds the bytes of the file
// that stood at target when the write began, which is then kept instead.
bool turnedOutSame(const Target& target, int fd) {
    const struct stat* kept = target.keepIfSame;
    if (!kept) return false;
    const off_t size = ::lseek(fd, 0, SEEK_CUR);
    if (size != kept->st_size) return false;
    OwnedFd standing(::openat(target.folder, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (standing.fd < 0 || ::fstat(standing.fd, &info) != 0 || info.st_dev != kept->st_dev ||
        info.st_ino != kept->st_ino || info.st_size != size || !keepable(info))
        return false;
    return sameBytes(standing.fd, fd, size);
}

void removeTree(int folderFd, const char* name);

// Removes, on threads of its own, the old files that swaps left at
// temporary names: freeing a file's blocks (and telling the disk so) takes
// longer than writing a page, and need not hold up the next one. The old
// files go aside, into a folder of the remover's beside the pages, so that
// removing them does not take turns with the writer for the pages' folder,
// which holds many names and is slow to change.
class Remover {
  public:
    ~Remover() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        for (Aside& aside : asides_) ::close(aside.fd), ::close(aside.parent);
    }
    // The folder, made in folder on first use, where new files are named
    // before a swap puts the old ones there; -1 when none can be made.
    int asideIn(int folder) {
        struct stat info {};
        if (::fstat(folder, &info) != 0) return -1;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const Aside& aside : asides_)
            if (aside.device == info.st_dev && aside.inode == info.st_ino) return aside.fd;
        Aside aside{info.st_dev, info.st_ino, ::fcntl(folder, F_DUPFD_CLOEXEC, 0), temporaryName(), -1};
        if (aside.parent < 0) return -1;
        if (::mkdirat(aside.parent, aside.name.c_str(), 0700) == 0)
            aside.fd = ::openat(aside.parent, aside.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (aside.fd < 0) {
            ::unlinkat(aside.parent, aside.name.c_str(), AT_REMOVEDIR);
            ::close(aside.parent);
            return -1;
        }
        asides_.push_back(std::move(aside));
        return asides_.back().fd;
    }
    // Removes name in folder, and closes folder then when owned (a
    // descriptor of its own; otherwise an aside folder's).
    void remove(int folder, bool owned, std::string name) {
        bool wake = false, queued = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            try {
                while (threads_.size() < removers) threads_.emplace_back([this] { run(); });
            } catch (...) {
                // Fewer threads, or none: then the file goes at once.
            }
            queued = !threads_.empty();
            if (queued) {
                queue_.push_back({folder, owned, std::move(name)});
                // Woken for a batch, not for every file: a wake-up costs the
                // writer about as much as a removal costs a remover.
                wake = sleeping_ > 0 && queue_.size() >= batch;
            }
        }
        if (wake) work_.notify_one();
        if (!queued) {
            ::unlinkat(folder, name.c_str(), 0);
            if (owned) ::close(folder);
        }
    }
    // Waits until every old file is removed, then removes the aside folders;
    // by the thread that swaps, once it has no swap under way.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        finishing_ = true;
        lock.unlock();
        work_.notify_all();
        lock.lock();
        idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
        finishing_ = false;
        for (Aside& aside : asides_) {
            ::close(aside.fd);
            // Whatever a removal left there goes with the folder.
            if (::unlinkat(aside.parent, aside.name.c_str(), AT_REMOVEDIR) != 0)
                removeTree(aside.parent, aside.name.c_str());
            ::close(aside.parent);
        }
        asides_.clear();
    }

  private:
    static constexpr size_t batch = 32;
    // Freeing blocks waits on the disk, so removals overlap well: after a
    // refill of 10,000 pages the build waited 0.3-1.9 s for one remover and
    // 0.01-0.15 s for six, which spend most of that time asleep.
    static constexpr size_t removers = 6;
    struct Aside {
        dev_t device;
        ino_t inode;
        int parent;  // the folder it is in
        std::string name;
        int fd;
    };
    struct Removal {
        int folder;
        bool owned;
        std::string name;
    };
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++sleeping_;
            work_.wait(lock, [this] { return ending_ || (finishing_ && !queue_.empty()) || queue_.size() >= batch; });
            --sleeping_;
            if (queue_.empty() && ending_) return;
            while (!queue_.empty()) {
                Removal removal = std::move(queue_.front());
                queue_.pop_front();
                ++busy_;
                lock.unlock();
                ::unlinkat(removal.folder, removal.name.c_str(), 0);
                if (removal.owned) ::close(removal.folder);
                lock.lock();
                --busy_;
            }
            idle_.notify_all();
            if (ending_) return;
        }
    }
    std::mutex mutex_;
    std::condition_variable work_, idle_;
    std::deque<Removal> queue_;
    std::vector<Aside> asides_;
    size_t busy_ = 0;
    int sleeping_ = 0;
    bool finishing_ = false;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

Remover& remover() {
    static Remover instance;
    return instance;
}

// Puts the file at temporary in from (target's folder or the remover's
// aside folder) in place of target's: swapped with it, the old file left at
// temporary for the remover, where the system can swap; moved over it
// otherwise.
bool replaceWith(const Target& target, int from, const std::string& temporary, Publish publish) {
    if (publish == Publish::Swap &&
        ::renameat2(from, temporary.c_str(), target.folder, target.name.c_str(), RENAME_EXCHANGE) == 0) {
        if (from != target.folder) {
            remover().remove(from, false, temporary);
            return true;
        }
        const int folder = ::fcntl(target.folder, F_DUPFD_CLOEXEC, 0);
        if (folder >= 0) remover().remove(folder, true, temporary);
        else ::unlinkat(target.folder, temporary.c_str(), 0);
        return true;
    }
    // Not there to swap with, or swapping unknown to the system or the file
    // system (EINVAL, ENOSYS): moved over it.
    return ::renameat(from, temporary.c_str(), target.folder, target.name.c_str()) == 0;
}

// Gives the finished unnamed file its name: a new file is linked there
// directly, which fails when the name is taken; a replacement gets a
// temporary name first and is then moved over the target. Nothing when the
// file cannot be named at all (no /proc): the caller writes a named file
// instead.
std::optional<MaybeError> publishUnnamed(int fd, const Target& target, Publish publish) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (publish == Publish::Create) {
        if (::linkat(AT_FDCWD, self.c_str(), target.folder, target.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return MaybeError{};
        if (errno == ENOENT) return std::nullopt;
        return systemError("create", target.path, errno);
    }
    // Where nothing stands the file is linked there directly, as a new one;
    // when something came meanwhile, it is replaced as usual.
    if (target.vacant && ::linkat(AT_FDCWD, self.c_str(), target.folder, target.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return MaybeError{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporaryName();
        if (::linkat(AT_FDCWD, self.c_str(), target.folder, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        if (replaceWith(target, target.folder, temporary, publish)) return MaybeError{};
        const int renameError = errno;
        ::unlinkat(target.folder, temporary.c_str(), 0);
        return systemError("rename", target.path, renameError);
    }
    return systemError("link", target.path, EEXIST);
}

// The file is written unnamed, so that a run killed half-way leaves nothing
// behind; it gets a name only once complete. Nothing when the file system
// or the system cannot do this.
std::optional<MaybeError> writeUnnamed(const Target& target, const FileContent& content, Publish publish) {
    // Read back too when it may turn out to be the standing file's bytes.
    const int access = target.keepIfSame ? O_RDWR : O_WRONLY;
    OwnedFd file(::openat(target.folder, ".", O_TMPFILE | access | O_CLOEXEC, 0644));
    if (file.fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)) return std::nullopt;
    if (file.fd < 0) return systemError("open", target.path, errno);
    std::optional<MaybeError> result = content(file.fd);
    // Never named, the file goes with its descriptor.
    if (!*result && turnedOutSame(target, file.fd)) return result;
    if (!*result) result = publishUnnamed(file.fd, target, publish);
    return result;
}

// Where the file system has no unnamed files: a hidden temporary file beside
// the target, moved over it or linked to it, and removed again. A swap makes
// it in the remover's aside folder (in, when not target's folder), which is
// where the old file goes: one change of the target's folder per file.
MaybeError writeNamed(const Target& target, const FileContent& content, Publish publish, int in) {
    std::string temporary;
    OwnedFd file;
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        temporary = temporaryName();
        const int access = target.keepIfSame ? O_RDWR : O_WRONLY;
        file = OwnedFd(::openat(in, temporary.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file.fd < 0 && errno != EEXIST) return systemError("open", target.path, errno);
    }
    if (file.fd < 0) return systemError("open", target.path, EEXIST);
    MaybeError error;
    try {
        error = content(file.fd);
    } catch (...) {
        ::unlinkat(in, temporary.c_str(), 0);
        throw;
    }
    if (!error && turnedOutSame(target, file.fd)) {
        ::unlinkat(in, temporary.c_str(), 0);
        return closeFile(file.release(), target.path);
    }
    const MaybeError closeError = closeFile(file.release(), target.path);
    if (!error) error = closeError;
    const char* name = target.name.c_str();
    if (publish != Publish::Create) {
        if (!error && !replaceWith(target, in, temporary, publish))
            error = systemError("rename", target.path, errno);
        if (error) ::unlinkat(in, temporary.c_str(), 0);
        return error;
    }
    if (!error && ::linkat(target.folder, temporary.c_str(), target.folder, name, 0) != 0)
        error = systemError("create", target.path, errno);
    ::unlinkat(target.folder, temporary.c_str(), 0);
    return error;
}

// The new bytes of a target set against the file standing there: same when
// that file is already exactly what writing would leave (a regular file of
// ours, with these bytes and the new file's mode), so it is left untouched,
// its time and identity included. Otherwise made holds the new bytes
// (size of them) when they could be kept, failed the error that writing
// them anywhere meets (the file-size limit), or neither, and they are made
// again where they are written.
struct Comparison {
    bool same = false;
    bool vacant = false;   // nothing stands there
    bool regular = false;  // a regular file stands there
    OwnedFd made;
    off_t size = 0;
    MaybeError failed;
};

Comparison compareWithStanding(const Target& target, const FileContent& content) {
    Comparison result;
    OwnedFd standing(::openat(target.folder, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    result.vacant = standing.fd < 0 && errno == ENOENT;
    if (standing.fd < 0 || ::fstat(standing.fd, &info) != 0) return result;
    result.regular = S_ISREG(info.st_mode);
    if (!keepable(info)) return result;
    // The bytes held may not grow past the largest compared: a page larger
    // than that is made again where it is written.
    OwnedFd made(::memfd_create("sitro-compare", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (made.fd < 0 || ::ftruncate(made.fd, largestCompared + 1) != 0 ||
        ::fcntl(made.fd, F_ADD_SEALS, F_SEAL_GROW) != 0)
        return result;
    if (MaybeError error = content(made.fd)) {
        if (error->message.ends_with(": " + systemReason(EFBIG))) result.failed = std::move(error);
        return result;
    }
    const off_t size = ::lseek(made.fd, 0, SEEK_CUR);
    if (size < 0) return result;
    result.same = size == info.st_size && sameBytes(standing.fd, made.fd, size);
    if (!result.same) result.made = std::move(made), result.size = size;
    return result;
}

// The first size bytes of the file open at from, as a file's content.
FileContent copyOf(int from, off_t size, const std::string& path) {
    return [from, size, &path](int fd) -> MaybeError {
        char buffer[1 << 16];
        for (off_t at = 0; at < size;) {
            const size_t want = static_cast<size_t>(std::min<off_t>(sizeof buffer, size - at));
            const ssize_t got = ::pread(from, buffer, want, at);
            if (got <= 0) return systemError("write", path, got < 0 ? errno : EIO);
            if (MaybeError error = writeBytes(fd, path, std::string_view(buffer, static_cast<size_t>(got))))
                return error;
            at += got;
        }
        return std::nullopt;
    };
}

// keepSame: a file that already holds the new bytes is not written again.
MaybeError writeFileIn(const std::string& root, const std::string& path, const FileContent& content, Publish publish,
                       bool keepSame = false, Comparing comparing = Comparing::First) {
    if (holdsNul(path)) return nulError("write", path);
    OwnedFd folder;
    if (MaybeError error = openFolderOf(root, path, "write", folder)) return error;
    Target target{folder.fd, lastPart(path), path};
    // No temporary file, no rename, and tools that go by times see no change.
    Comparison comparison;
    struct stat standing {};
    if (keepSame && publish != Publish::Create && comparing == Comparing::First) {
        comparison = compareWithStanding(target, content);
    } else if (keepSame && publish != Publish::Create) {
        // Bytes that most likely differ are made once, into the new file,
        // and compared only when its size is the standing one's.
        if (::fstatat(target.folder, target.name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
            comparison.regular = S_ISREG(standing.st_mode);
            if (keepable(standing)) target.keepIfSame = &standing;
        } else {
            comparison.vacant = errno == ENOENT;
        }
    }
    if (comparison.same) return std::nullopt;
    if (comparison.failed) return comparison.failed;
    // Only a file is swapped with: a folder or a link is not for the remover.
    if (publish == Publish::Swap && !comparison.regular) publish = Publish::Replace;
    target.vacant = comparison.vacant;
    const FileContent bytes = comparison.made.fd >= 0 ? copyOf(comparison.made.fd, comparison.size, path) : content;
    const int aside = publish == Publish::Swap ? remover().asideIn(target.folder) : -1;
    if (aside >= 0) return writeNamed(target, bytes, publish, aside);
    if (std::optional<MaybeError> unnamed = writeUnnamed(target, bytes, publish)) return *unnamed;
    return writeNamed(target, bytes, publish, target.folder);
}

FileContent bytesOf(const std::string& path, std::string_view text) {
    return [&path, text](int fd) { return writeBytes(fd, path, text); };
}

// The names in the folder open at folderFd, in byte order, so that what is
// done with them, and reported, is the same from one run to the next.
std::vector<std::string> sortedNames(int folderFd) {
    std::vector<std::string> names;
    OwnedFd listed(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = listed.fd < 0 ? nullptr : ::fdopendir(listed.fd);
    if (!listing) return names;
    listed.release();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes name in the folder open at folderFd, and all it holds when it is
// a folder; a symbolic link is removed, never followed.
void removeTree(int folderFd, const char* name) {
    struct stat info {};
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        OwnedFd inner(::openat(folderFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.fd >= 0)
            for (const std::string& entry : sortedNames(inner.fd)) removeTree(inner.fd, entry.c_str());
    }
    ::unlinkat(folderFd, name, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
}

// What cp said on its error output, as one line: its lines joined by "; ",
// the staging folder's name put back to the destination it stands for, and
// cut short when cp complained at length.
std::string cpWords(std::string text, const std::string& staging, const std::string& destination) {
    constexpr size_t longest = 1000;
    for (const std::string& name : {staging + "/", staging}) {
        for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += destination.size())
            text.replace(at, name.size(), destination);
    }
    while (text.ends_with('\n')) text.pop_back();
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) text.replace(at, 1, "; ");
    if (text.size() > longest) text = text.substr(0, longest) + "...";
    return text;
}

// Runs "cp -rf source staging" with its output discarded and its error
// output kept for the failure record.
MaybeError runCopy(const std::string& source, const std::string& staging, const std::string& destination) {
    const char* argv[] = {"cp", "-rf", source.c_str(), staging.c_str(), nullptr};
    const ProgramRun run = runProgram(argv, Output::ErrorCaptured);
    if (run.startError == ENOENT) return Error{"executable file not found in $PATH"};
    if (run.startError != 0) return Error{"start cp: " + reason(run.startError)};
    if (run.waitError != 0) return Error{"wait for cp: " + reason(run.waitError)};
    std::string ending;
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0)
        ending = "exit status " + std::to_string(WEXITSTATUS(run.status));
    if (WIFSIGNALED(run.status)) ending = "signal: " + signalReason(WTERMSIG(run.status));
    if (ending.empty()) return std::nullopt;
    const std::string words = cpWords(run.errorText, staging, destination);
    return Error{words.empty() ? ending : ending + ": " + words};
}

// Moves what cp made in the staging folder open at from into the folder
// open at to (shown as shownTo): each file replaces its target by a rename,
// and a folder is merged into the folder of its name, or moved there whole
// when there is none. What cannot be moved is named in errors.
void moveCopies(int from, int to, const std::string& shownTo, const std::string& source, std::vector<Error>& errors) {
    for (const std::string& name : sortedNames(from)) {
        const std::string shown = shownTo + name;
        const auto refuse = [&](const std::string& why) {
            errors.push_back(Error{"copy " + source + ": " + shown + why});
        };
        struct stat made {};
        struct stat there {};
        if (::fstatat(from, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool taken = ::fstatat(to, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISDIR(made.st_mode) && taken) {
            if (S_ISLNK(there.st_mode)) {
                refuse(" is a symbolic link");
                continue;
            }
            if (!S_ISDIR(there.st_mode)) {
                refuse(" is not a folder");
                continue;
            }
            OwnedFd inner(::openat(from, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            OwnedFd target(::openat(to, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.fd < 0 || target.fd < 0) {
                refuse(": " + reason(errno));
                continue;
            }
            moveCopies(inner.fd, target.fd, shown + "/", source, errors);
            continue;
        }
        if (!S_ISDIR(made.st_mode) && taken && S_ISDIR(there.st_mode)) {
            refuse(" is a folder");
            continue;
        }
        if (::renameat(from, name.c_str(), to, name.c_str()) != 0) refuse(": " + reason(errno));
    }
}

// Copies source into destination through a staging folder made there for
// this copy and removed again; the errors of the copy.
std::vector<Error> copyThroughStaging(const std::string& source, const std::string& destination) {
    OwnedFd target(::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (target.fd < 0) return {systemError("open", destination, errno)};
    std::string name;
    for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
        name = temporaryName();
        if (::mkdirat(target.fd, name.c_str(), 0700) == 0) break;
        if (errno != EEXIST) return {systemError("copy " + source + ": make", destination + name, errno)};
        name.clear();
    }
    if (name.empty()) return {systemError("copy " + source + ": make", destination, EEXIST)};
    const std::string staging = destination + (destination.ends_with('/') ? "" : "/") + name;
    std::vector<Error> errors;
    if (MaybeError error = runCopy(source, staging, destination)) {
        errors.push_back(*error);
    } else {
        OwnedFd staged(::openat(target.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (staged.fd < 0)
            errors.push_back(systemError("open", staging, errno));
        else
            moveCopies(staged.fd, target.fd, staging.substr(0, staging.size() - name.size()), source, errors);
    }
    removeTree(target.fd, name.c_str());
    return errors;
}

}  // namespace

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

MaybeError tryWriteFile(const std::string& path, std::string_view content) {
    return writeFileIn("", path, bytesOf(path, content), Publish::Replace);
}

MaybeError tryCreateFile(const std::string& path, std::string_view content) {
    return writeFileIn("", path, bytesOf(path, content), Publish::Create);
}

MaybeError tryWriteFileBelow(const std::string& root, const std::string& path, const FileContent& content,
                             Replacing replacing, Comparing comparing) {
    return writeFileIn(root, path, content, replacing == Replacing::BySwap ? Publish::Swap : Publish::Replace, true,
                       comparing);
}

void finishSwaps() { remover().finish(); }

MaybeError writeBytes(int fd, const std::string& path, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return systemError("write", path, errno);
        text.remove_prefix(static_cast<size_t>(written));
    }
    return std::nullopt;
}

Error fileError(std::string_view operation, const std::string& path, int errnum) {
    return systemError(operation, path, errnum);
}

namespace {

bool reportWrite(const std::string& path, const MaybeError& error) {
    check(error);
    printStatus(error ? Colour::Red : Colour::Green, path);
    return !error;
}

}  // namespace

bool writeFileChecked(const std::string& path, const std::string& newContent) {
    return reportWrite(path, tryWriteFile(path, newContent));
}

bool writeFileBelowChecked(const std::string& root, const std::string& path, const FileContent& content,
                           Replacing replacing, Comparing comparing) {
    return reportWrite(path, tryWriteFileBelow(root, path, content, replacing, comparing));
}

bool writeOutput(const std::string& path, const std::optional<std::string>& content) {
    if (content) return writeFileChecked(path, *content);
    keepOutput(path);
    return false;
}

void keepOutput(const std::string& path) { printStatus(Colour::Red, path); }

void removeStaleTemporaries(const std::string& root, const std::string& folder) {
    OwnedFd found;
    const std::string inside = folder.empty() || folder.ends_with('/') ? folder : folder + "/";
    if (holdsNul(folder) || openFolderOf(root, inside + ".", "clear", found)) return;
    for (const std::string& name : sortedNames(found.fd)) {
        const std::optional<pid_t> writer = temporaryWriter(name);
        if (!writer || *writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(found.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
            removeTree(found.fd, name.c_str());
    }
}

bool isOwnTemporary(std::string_view name) {
    const std::optional<pid_t> writer = temporaryWriter(name);
    return writer && *writer == ::getpid();
}

bool isOthersTemporary(std::string_view name) {
    const std::optional<pid_t> writer = temporaryWriter(name);
    return writer && *writer != ::getpid();
}

std::optional<std::vector<std::string>> folderNames(const std::string& path) {
    OwnedFd folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return std::nullopt;
    return sortedNames(folder.fd);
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

bool copyRaw(const std::string& source, const std::string& destination) {
    const std::string line = source + " --> to --> " + destination;
    printStatus(Colour::Green, line);
    const std::vector<Error> errors =
        holdsNul(source) ? std::vector<Error>{nulError("copy", source)} : copyThroughStaging(source, destination);
    for (const Error& error : errors) check(error);
    if (!errors.empty()) printStatus(Colour::Red, line);
    return errors.empty();
}
