/*
 * Decides whether a raw copy made by an earlier build can stay, so that it need not be made again.
 * The caller lists the source with sourceFiles before copying and hands that list to
 * rememberRawCopy afterwards, which stores a pair of stamps, source and copy, for each file.
 * rawCopyStands later compares those pairs with the disk, and also compares contents until the
 * stamps count as settled. Whatever cannot be read or matched means that the copy does not stand.
 */
#include "site/raw_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

namespace {

// The name of source's copy inside the destination folder, as cp gives it:
// its last segment; nothing for one that puts the copy elsewhere.
std::optional<std::string> copyName(std::string_view source) {
    while (source.size() > 1 && source.ends_with('/')) source.remove_suffix(1);
    // "photos/2024/" has lost its last slash by now and gives "2024"; "/" keeps its only one, so
    // its name is empty and refused.
    const size_t slash = source.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

std::string below(const std::string& folder, const std::string& relative) {
    return relative.empty() ? folder : folder + "/" + relative;
}

// Adds the entry at relative, then everything under it, a folder before its contents. files and
// stamps grow together, so one index serves both. After false, found is only partly filled and
// must be dropped.
bool addFiles(const std::string& source, const std::string& relative, SourceFiles& found) {
    const std::optional<BuildMemory::Stamp> stamp = stampOf(below(source, relative), false);
    if (!stamp) return false;
    const mode_t type = stamp->mode & S_IFMT;
    // A link inside the tree is listed as a link and never entered, so links cannot lead the walk
    // in circles. A source that is itself a link is refused, as is a tree holding anything else,
    // such as a pipe or socket.
    if (type != S_IFREG && type != S_IFDIR && (type != S_IFLNK || relative.empty())) return false;
    found.files.push_back(relative);
    found.stamps.push_back(*stamp);
    if (type != S_IFDIR) return true;
    const std::optional<std::vector<std::string>> names = folderNames(below(source, relative));
    if (!names) return false;
    for (const std::string& name : *names)
        if (!addFiles(source, relative.empty() ? name : relative + "/" + name, found)) return false;
    return true;
}

std::optional<std::string> linkText(const std::string& path) {
    std::string text(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    // readlink cuts a long target without saying so. A full buffer may therefore hold only a part,
    // and 4095 bytes is the longest text accepted.
    if (length < 0 || static_cast<size_t>(length) == text.size()) return std::nullopt;
    text.resize(static_cast<size_t>(length));
    return text;
}

// Whether the copy at path holds what the source's file at from holds.
bool sameContent(const std::string& from, const std::string& path, mode_t type) {
    if (type == S_IFDIR) return true;
    if (type == S_IFLNK) {
        const std::optional<std::string> link = linkText(from);
        // Two links that cannot be read would compare equal as empty optionals, hence the test of
        // link first.
        return link && link == linkText(path);
    }
    const ReadResult original = tryReadFile(from), copy = tryReadFile(path);
    return !original.error && !copy.error && original.text == copy.text;
}

}  // namespace

std::optional<SourceFiles> sourceFiles(const std::string& source) {
    SourceFiles found;
    if (!addFiles(source, "", found)) return std::nullopt;
    return found;
}

bool rawCopyStands(BuildMemory& memory, const std::string& source, const std::string& destination) {
    const auto known = memory.rawCopies.find(source);
    const std::optional<std::string> name = copyName(source);
    if (known == memory.rawCopies.end() || !name) return false;
    BuildMemory::KnownCopy& copy = known->second;
    const std::optional<SourceFiles> now = sourceFiles(source);
    if (!now || now->files != copy.files) return false;
    // The name is joined without a slash, so destination must end in one: "out/" and "img" give
    // "out/img".
    const std::string copies = destination + *name;
    for (size_t i = 0; i < now->files.size(); ++i) {
        const auto& [sourceStamp, copyStamp] = copy.stamps[i];
        // A copy that is gone has no stamp, and an empty optional differs from any stored one.
        if (now->stamps[i] != sourceStamp || stampOf(below(copies, now->files[i]), false) != copyStamp) return false;
    }
    if (copy.settled) return true;
    bool settledNow = true;
    for (size_t i = 0; i < now->files.size(); ++i) {
        const auto& [sourceStamp, copyStamp] = copy.stamps[i];
        if (!sameContent(below(source, now->files[i]), below(copies, now->files[i]), sourceStamp.mode & S_IFMT))
            return false;
        // One stamp not yet settled leaves the whole copy unsettled: it stands this time, but the
        // next call compares contents again.
        settledNow = settledNow && settled(sourceStamp, memory.settleNs) && settled(copyStamp, memory.settleNs);
    }
    copy.settled = settledNow;
    return true;
}

void rememberRawCopy(BuildMemory& memory, const std::string& source, const std::string& destination,
                     const std::optional<SourceFiles>& before) {
    // The old entry goes first, so that each early return below leaves the source unknown and
    // rawCopyStands answers false for it.
    memory.rawCopies.erase(source);
    const std::optional<std::string> name = copyName(source);
    if (!before || !name) return;
    // A source changed while cp read it may have been copied half old, half new.
    const std::optional<SourceFiles> after = sourceFiles(source);
    if (!after || after->files != before->files || after->stamps != before->stamps) return;
    // Each copy is just written, so its stamp tells nothing yet: the next
    // build compares its bytes with the source's.
    BuildMemory::KnownCopy copy{before->files, {}, false};
    for (size_t i = 0; i < before->files.size(); ++i) {
        const std::optional<BuildMemory::Stamp> made = stampOf(below(destination + *name, before->files[i]), false);
        if (!made) return;
        copy.stamps.emplace_back(before->stamps[i], *made);
    }
    // Stored only once every file has its pair, because rawCopyStands indexes stamps by the
    // position in files.
    memory.rawCopies[source] = std::move(copy);
}
