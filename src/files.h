#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"

struct ReadResult {
    std::string text;
    MaybeError error;
};

// Reads the whole file at path without reporting anything.
ReadResult tryReadFile(const std::string& path);

// The whole content of the file at path. On failure: a red status line naming
// path, a failure record, and the empty text.
std::string readFile(const std::string& path);

// Writes content to path whole or not at all, reporting nothing: the bytes go
// to a new file in path's folder that replaces path by a rename once it is
// complete and closed, so an interrupted run leaves the old file or the new
// one, never half of one, and a symbolic link standing at path is replaced,
// never followed. The file gets mode 0644 less the creation mask.
MaybeError tryWriteFile(const std::string& path, std::string_view content);

// Writes content to a new file at path, whole or not at all, as tryWriteFile
// does, but never replaces anything: when a file, folder or link already
// stands at path it fails with "file exists" and leaves that in place.
MaybeError tryCreateFile(const std::string& path, std::string_view content);

// Writes newContent to path as tryWriteFile does; then names path in a
// status line, green when it worked, red after a failure.
void writeFile(const std::string& path, const std::string& newContent);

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

// Waits until the folder at path can be locked in the given mode, then locks it.
MaybeError lockFolder(const std::string& path, LockMode mode, FolderLock& lock);

// Splits text at every "\n": k newlines give k + 1 pieces.
std::vector<std::string> getLines(const std::string& text);

// Every piece followed by one "\n".
std::string concatStringsWithJumps(const std::vector<std::string>& lines);

// Names the copy in a green status line, then runs "cp -rf source destination"
// with its output discarded.
void copyRaw(const std::string& source, const std::string& destination);
