#pragma once

// Raw copies that a build remembering the builds before it need not make
// again: the source and its copy in public/ both stand as the last copy left
// them. cp is then not run, which for a folder of images is most of a
// preview build, and public/ holds what the copy would have made.

#include <optional>
#include <string>
#include <vector>

#include "site/build.h"

// The files of a raw copy's source, folders and links in it included, each
// with its stamp, in a fixed order ("" is the source itself).
struct SourceFiles {
    std::vector<std::string> files;
    std::vector<BuildMemory::Stamp> stamps;
};

// Nothing when the source holds what stamps cannot follow (a link as the
// source itself, a pipe, a device) or cannot be looked at whole.
std::optional<SourceFiles> sourceFiles(const std::string& source);

// Whether copying source into the folder destination would change nothing:
// the source's files are the ones last copied, with the same stamps, and each
// copy has the stamp it had just after. Until every stamp has settled, the
// bytes of each copy are compared with its source's as well.
bool rawCopyStands(BuildMemory& memory, const std::string& source, const std::string& destination);

// After a copy of source into destination: before is the source as it stood
// just before a copy made whole, or nothing after a failed one, which leaves
// nothing to go by.
void rememberRawCopy(BuildMemory& memory, const std::string& source, const std::string& destination,
                     const std::optional<SourceFiles>& before);
