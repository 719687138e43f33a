#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "core/errors.h"

// A lock on a folder, held for as long as the value lives. A build holds its
// output folder exclusively for its whole run, so two builds never mix their
// pages and the one that starts later builds from the later input; a reader
// of the output holds it shared, so it never sees a build half-way. The lock
// lives on the folder itself: no lock file appears among the pages.
class FolderLock {
  public:
    FolderLock() = default;
    explicit FolderLock(int fd) : fd_(fd) {}
    FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

  private:
    int fd_ = -1;
};

enum class LockMode { Exclusive, Shared };

// Waits until the folder at path can be locked in the given mode, then locks
// it; with givingUp, waits only until *givingUp is set, and fails then.
MaybeError lockFolder(const std::string& path, LockMode mode, FolderLock& lock,
                      const std::atomic<bool>* givingUp = nullptr);
