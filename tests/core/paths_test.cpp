// The ways of tidying a path side by side: each answers its own question, so
// they part on "..", on a final "/" and on what lies above the start.

#include "core/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Paths, EachTidyingKeepsItsOwnRule) {
    const std::optional<std::string> climbs;
    const struct {
        const char* path;
        std::string plain;
        std::optional<std::string> below;
        std::string address;
    } cases[] = {
        {"a/b.html", "a/b.html", "a/b.html", "a/b.html"},
        {"public//a/./b.html", "public/a/b.html", "public/a/b.html", "public//a/b.html"},
        {"./a", "a", "a", "a"},
        {"/a/../b", "a/../b", "b", "/b"},
        {"/a/b/../c", "a/b/../c", "a/c", "/a/c"},
        {"../a", "../a", climbs, "a"},
        {"/a/../..", "a/../..", climbs, "/"},
        {"a/", "a", "a/", "a/"},
        {"a/b/.", "a/b", "a/b/", "a/b/"},
        {"a/b/..", "a/b/..", "a/", "a/"},
        {".", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plainPath(c.path), c.plain) << c.path;
        EXPECT_EQ(resolvedBelow(c.path), c.below) << c.path;
        EXPECT_EQ(withoutDotSegments(c.path), c.address) << c.path;
    }
}

TEST(Paths, TheFolderPartEndsAtTheLastSlash) {
    EXPECT_EQ(folderPart("a/b/c.html"), "a/b/");
    EXPECT_EQ(folderPart("a/b/"), "a/b/");
    EXPECT_EQ(folderPart("/c"), "/");
    EXPECT_EQ(folderPart("c.html"), "");
}

}  // namespace
