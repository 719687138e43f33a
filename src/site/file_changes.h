#pragma once

// The changes a tool makes to a site's files, made one after another and,
// when one of them fails, all taken back in the reverse order: the site is
// then as it was before the tool ran.

#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

class FileChanges {
  public:
    FileChanges() = default;
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;
    // Takes back every change made, unless they were kept.
    ~FileChanges();

    // A new file; fails when anything stands at path.
    MaybeError create(const std::string& path, std::string_view content);
    // A file that exists gets new content, in place of the file a link at
    // path leads to. It keeps its owner, group and permissions, and a file
    // its owner may not write (or, for anyone but root, that the user may
    // not write) is refused, not replaced.
    MaybeError replace(const std::string& path, std::string_view content);
    // replace when something stands at path, create when nothing does.
    MaybeError write(const std::string& path, std::string_view content);
    // Moves a file to a path where nothing stands.
    MaybeError move(const std::string& from, const std::string& to);
    // Takes the file at path away (it is only deleted once the changes are kept).
    MaybeError remove(const std::string& path);

    // Makes the folder at path when nothing stands there; nothing to do when
    // a folder does.
    MaybeError makeFolder(const std::string& path);

    // Makes every change final.
    void keep();

  private:
    struct Undo {
        enum class Kind { Unlink, RemoveFolder, MoveBack, PutBack, Restore } kind;
        // MoveBack and PutBack: back from other to path (PutBack: a file taken
        // away, deleted when the changes are kept); Restore: the old content.
        std::string path, other;
    };
    std::vector<Undo> undo_;
    bool kept_ = false;
};
