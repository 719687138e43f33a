#include "site/file_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/files.h"
#include "core/paths.h"

namespace {


// A file kept elsewhere behind a link is changed where it lies; the link stays.
std::string linkTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    const std::string target = resolved;
    std::free(resolved);
    return target;
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Who a file belongs to and who may read and write it.
struct FileOwnership {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0644;
};

// Gives the file being written at fd the owner, group and permissions of the
// one it replaces, before it is seen at path. Only the owner the file would
// lose is a failure: a group the writer may not give is left as it comes.
MaybeError takeOwnership(int fd, const std::string& path, const FileOwnership& like) {
    if (::fchown(fd, like.owner, like.group) != 0 && ::fchown(fd, like.owner, static_cast<gid_t>(-1)) != 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_uid != like.owner)
            return Error{"write " + path + ": the file would lose its owner (user " + std::to_string(like.owner) + ")"};
    }
    if (::fchmod(fd, like.mode & 07777) != 0) return fileError("chmod", path, errno);
    return std::nullopt;
}

// Replaces the file at path whole, as tryWriteFile does, the new file taking
// like's owner and permissions before it takes path's place: a user's file
// edited by root stays the user's, and a private file is never readable by
// others on the way.
MaybeError replaceFileAs(const std::string& path, std::string_view content, const FileOwnership& like) {
    // With no root folder to stay below, the path is found as usual.
    return tryWriteFileBelow("", path, [&](int fd) -> MaybeError {
        if (MaybeError error = writeBytes(fd, path, content)) return error;
        return takeOwnership(fd, path, like);
    });
}

// Root may write any file, but a file its owner made read-only is not meant
// to change, and a tool run with sudo must not override that.
MaybeError refuseReadOnly(const std::string& path, const struct stat& info) {
    const bool root = ::geteuid() == 0;
    if (root ? (info.st_mode & S_IWUSR) != 0 : ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
        return std::nullopt;
    return Error{path + " is read-only (mode " + octal(info.st_mode) + (root ? ", for its owner" : "") +
                 "): make it writable to change it"};
}

std::string folderOf(const std::string& path) {
    const std::string_view folder = folderPart(path);
    return folder.empty() ? "." : std::string(folder);
}

// Root adding a file or folder to a user's site gives it to the owner of the
// folder it is made in, who must go on editing it.
MaybeError giveToFolderOwner(const std::string& path) {
    struct stat folder {};
    if (::geteuid() != 0) return std::nullopt;
    std::string inside = path;
    while (inside.ends_with('/')) inside.pop_back();
    if (::stat(folderOf(inside).c_str(), &folder) != 0 || ::lchown(inside.c_str(), folder.st_uid, folder.st_gid) != 0)
        return fileError("chown", path, errno);
    return std::nullopt;
}

// Where a file taken away waits until the changes are kept: a hidden name
// beside it.
std::string asideName(const std::string& path) {
    const std::string_view folder = folderPart(path);
    return std::string(folder) + ".sitro-removed-" + std::to_string(::getpid()) + "-" + path.substr(folder.size());
}

// Moves without ever replacing what stands at to.
MaybeError moveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS) return fileError("rename " + from + " to", to, errno);
    // A file system without the flag: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0) return fileError("rename " + from + " to", to, errno);
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return fileError("rename " + from + " to", to, error);
    }
    return std::nullopt;
}

}  // namespace

FileChanges::~FileChanges() {
    if (kept_) return;
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
        switch (undo->kind) {
            case Undo::Kind::Unlink:
                ::unlink(undo->path.c_str());
                break;
            case Undo::Kind::RemoveFolder:
                ::rmdir(undo->path.c_str());
                break;
            case Undo::Kind::MoveBack:
            case Undo::Kind::PutBack:
                (void)moveNoReplace(undo->other, undo->path);
                break;
            case Undo::Kind::Restore: {
                struct stat info {};
                if (::stat(undo->path.c_str(), &info) == 0)
                    (void)replaceFileAs(undo->path, undo->other, {info.st_uid, info.st_gid, info.st_mode});
                break;
            }
        }
    }
}

MaybeError FileChanges::create(const std::string& path, std::string_view content) {
    if (MaybeError error = tryCreateFile(path, content)) return error;
    undo_.push_back({Undo::Kind::Unlink, path, ""});
    return giveToFolderOwner(path);
}

MaybeError FileChanges::replace(const std::string& path, std::string_view content) {
    const std::string file = linkTarget(path);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return fileError("open", path, errno);
    if (MaybeError refused = refuseReadOnly(path, info)) return refused;
    ReadResult old = tryReadFile(file);
    if (old.error) return old.error;
    if (MaybeError error = replaceFileAs(file, content, {info.st_uid, info.st_gid, info.st_mode})) return error;
    undo_.push_back({Undo::Kind::Restore, file, std::move(old.text)});
    return std::nullopt;
}

MaybeError FileChanges::write(const std::string& path, std::string_view content) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return replace(path, content);
    return create(path, content);
}

MaybeError FileChanges::move(const std::string& from, const std::string& to) {
    if (MaybeError error = moveNoReplace(from, to)) return error;
    undo_.push_back({Undo::Kind::MoveBack, from, to});
    return std::nullopt;
}

MaybeError FileChanges::remove(const std::string& path) {
    const std::string aside = asideName(path);
    if (::rename(path.c_str(), aside.c_str()) != 0) return fileError("remove", path, errno);
    undo_.push_back({Undo::Kind::PutBack, path, aside});
    return std::nullopt;
}

MaybeError FileChanges::makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        struct stat info {};
        if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::nullopt;
        return fileError("mkdir", path, errno);
    }
    undo_.push_back({Undo::Kind::RemoveFolder, path, ""});
    return giveToFolderOwner(path);
}

void FileChanges::keep() {
    kept_ = true;
    for (const Undo& undo : undo_)
        if (undo.kind == Undo::Kind::PutBack) ::unlink(undo.other.c_str());
}
