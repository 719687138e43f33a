/*
 * Tidies paths in two styles. plainPath and resolvedBelow cut the text at each "/" and rejoin the
 * steps worth keeping, so repeated slashes vanish. withoutDotSegments eats its input from the
 * front instead and keeps empty segments.
 */
#include "core/paths.h"

#include <algorithm>
#include <vector>

std::string_view folderPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string plainPath(std::string_view path) {
    std::string plain;
    size_t start = 0;
    // min turns a missing "/" into the end of the text, so after the last step start becomes size
    // + 1 and the loop stops.
    for (size_t end; start <= path.size(); start = end + 1) {
        end = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, end - start);
        if (step.empty() || step == ".") continue;
        plain.append(plain.empty() ? "" : "/").append(step);
    }
    return plain;
}

std::optional<std::string> resolvedBelow(std::string_view path) {
    std::vector<std::string_view> kept;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string joined;
    for (std::string_view part : kept) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    // The split loses a final "/", so it is put back: "a/b/.." gives "a/". An empty result gets
    // none, so "a/.." stays empty and does not turn into the root.
    if (!joined.empty() && (path.ends_with('/') || path.ends_with("/.") || path.ends_with("/.."))) joined += '/';
    return joined;
}

std::string withoutDotSegments(std::string_view path) {
    std::string out;
    // With out empty, rfind finds nothing and min makes that 0, so a ".." at the root erases
    // nothing.
    const auto dropLastSegment = [&] { out.erase(std::min(out.rfind('/'), out.size())); };
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../")) {
            path.remove_prefix(3);
            dropLastSegment();
        } else if (path == "/..") {
            path = "/";
            dropLastSegment();
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            // Searching from 1 steps over the segment's own leading "/", so at least one byte
            // moves and the loop always ends.
            const size_t end = std::min(path.find('/', 1), path.size());
            out.append(path.substr(0, end));
            path.remove_prefix(end);
        }
    }
    return out;
}
