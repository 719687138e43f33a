#pragma once

// Paths read as text, never looked up on the disk. Each way of tidying a
// path has its own name, since each answers a different question: which file
// a path names (plainPath), where a relative path leads (resolvedBelow), and
// where a browser takes an address's path (withoutDotSegments).

#include <optional>
#include <string>
#include <string_view>

// The folder part of a path, up to and with its last "/": "a/b/" for "a/b/c";
// empty for a path with no "/".
std::string_view folderPart(std::string_view path);

// A path as the file system reads it, without empty and "." steps:
// "public//a/./b.html" gives "public/a/b.html". ".." steps stay, since a link
// on the way may lead them elsewhere.
std::string plainPath(std::string_view path);

// Where a path relative to a folder leads, its "." and ".." steps worked out
// and its empty ones dropped: "a/./b/../c" gives "a/c", a final "/" (or a
// final "." or ".." step) gives a final "/". Nothing when a ".." climbs above
// the folder.
std::optional<std::string> resolvedBelow(std::string_view path);

// The path of an address with its "." and ".." segments worked out as a
// browser resolves a link: "/a/./b/../c" gives "/a/c"; a ".." above the root
// stays at the root.
std::string withoutDotSegments(std::string_view path);
