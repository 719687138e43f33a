/*
 * Takes flock locks on a folder's own descriptor and ties each to a FolderLock, which releases the
 * lock by closing that descriptor.
 */
#include "core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"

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

MaybeError lockFolder(const std::string& path, LockMode mode, FolderLock& lock, const std::atomic<bool>* givingUp) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileError("open", path, errno);
    // A blocking flock could not look at givingUp, so with it the lock is tried without waiting,
    // every 20 ms.
    const int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | (givingUp ? LOCK_NB : 0);
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK && givingUp && !givingUp->load()) {
            ::usleep(20'000);
            continue;
        }
        // close may overwrite errno, so the reason is saved first.
        const int error = errno;
        ::close(fd);
        return fileError("lock", path, error);
    }
    lock = FolderLock(fd);
    return std::nullopt;
}
