#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

// Each file operation comes in up to two forms: tryX hands back what went
// wrong and reports nothing, for a caller that words the failure itself;
// xChecked hands a failure to check, names the file in a status line (red
// after a failure) and returns nothing or false then, for a run that goes on
// without it. (site/site.h's convertChecked follows the same rule.)

struct ReadResult {
    std::string text;
    MaybeError error;
};

// Reads the whole file at path without reporting anything. Only a regular
// file is read: a folder, a pipe or a device is refused before a byte is
// taken from it, so an input can neither hang the run nor flood its memory.
ReadResult tryReadFile(const std::string& path);

// The whole content of the file at path. On failure: a red status line naming
// path, a failure record, and nothing.
std::optional<std::string> readFileChecked(const std::string& path);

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

// Makes the bytes of a file being written, writing them all to fd; an error
// when they could not all be made or written.
using FileContent = std::function<MaybeError(int fd)>;

// Writes a file below the folder root (path starts with root) as
// tryWriteFile does, with its bytes made by content. Each folder of path
// after root is taken as it stands: where a symbolic link stands in the way
// the file is not written, so no write ever leaves root through a link.
// A regular file of this user's that stands at path with the new bytes and
// the mode a new file would get is already what the write would leave: it
// is kept as it is, with its time and identity, and no temporary file is
// made. (The bytes are made once to be compared, and once more only when
// they outgrow that file.)
// How a finished file takes the place of the one standing at its path:
// moved over it, or swapped with it by one rename and the old file, now at
// a temporary name in a hidden folder beside it, removed on other threads
// (finishSwaps waits for that, and removes the folder; one that a killed
// writer left is cleared with its temporary files). Both leave a whole old or a whole new file at every moment, but
// ext4 writes a file moved over another out at once, and a swapped one only
// in its own time: after a power cut a swapped page may be empty. So swaps
// are for a folder that the next build puts right.
enum class Replacing { ByRename, BySwap };
// When the standing file is compared with the new bytes: first, which makes
// them twice when they differ; or after they are written out, when the
// caller knows they were made from something else and most likely differ
// (a file that then turns out the same is still kept, the new one dropped).
enum class Comparing { First, After };
MaybeError tryWriteFileBelow(const std::string& root, const std::string& path, const FileContent& content,
                             Replacing replacing = Replacing::ByRename, Comparing comparing = Comparing::First);

// Waits until the old files that swaps left are removed.
void finishSwaps();

// Writes all of text to the open file fd; "write path: reason" after a failure.
MaybeError writeBytes(int fd, const std::string& path, std::string_view text);

// The failure of a file operation, as the system words it:
// "open public/x.html: no such file or directory".
Error fileError(std::string_view operation, const std::string& path, int errnum);

// Writes newContent to path as tryWriteFile does, hands a failure to check,
// then names path in a status line, green when it worked, red after a
// failure. Returns whether path now holds newContent.
bool writeFileChecked(const std::string& path, const std::string& newContent);

// As writeFileChecked, for a file below root written as tryWriteFileBelow
// does.
bool writeFileBelowChecked(const std::string& root, const std::string& path, const FileContent& content,
                           Replacing replacing = Replacing::ByRename, Comparing comparing = Comparing::First);

// Removes what writers killed half-way left in the folder below root (see
// tryWriteFileBelow): the temporary files of pages and the staging folders of
// copies, which never stand at a file's own name. Only what writers that are
// gone left is removed; nothing is reported.
void removeStaleTemporaries(const std::string& root, const std::string& folder);

// Whether name is that of a temporary file or staging folder that a writer
// of this process made (which it removes itself), or of another process
// (removeStaleTemporaries removes it once that process is gone).
bool isOwnTemporary(std::string_view name);
bool isOthersTemporary(std::string_view name);

// The one rule for every file a program makes from inputs: content is
// nothing when one of them could not be read (that was reported), and then
// the file at path stays as an earlier run left it rather than giving way to
// a hollow one, and path is named in a red status line (keepOutput);
// otherwise content is written as writeFileChecked writes it. Returns whether path
// now holds content.
bool writeOutput(const std::string& path, const std::optional<std::string>& content);
void keepOutput(const std::string& path);

// Which file a path names, as the file system sees it: two paths spelled
// apart ("public//x.html", "public/./x.html") can name one file. A symbolic
// link at the path is taken as itself, as a write replaces it.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

// Nothing when nothing stands at path.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// The names in the folder at path, in byte order; nothing when it cannot be
// opened as a folder.
std::optional<std::vector<std::string>> folderNames(const std::string& path);

// Splits text at every "\n": k newlines give k + 1 pieces.
std::vector<std::string> getLines(const std::string& text);

// Every piece followed by one "\n".
std::string concatStringsWithJumps(const std::vector<std::string>& lines);

// Names the copy in a green status line, then copies source into the folder
// destination with "cp -rf", whole files only: cp writes into a hidden
// staging folder inside destination, and each file it made then replaces its
// target by a rename, so every file there is always a whole old or a whole
// new copy, a link at a target is replaced, never followed, and a folder that
// a link stands for is never written into. After a failure, failure records
// (with cp's own words) and the same line again in red; a copy that cp could
// not finish changes nothing. Whether it copied without a failure.
bool copyRaw(const std::string& source, const std::string& destination);
