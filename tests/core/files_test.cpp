#include "core/files.h"

#include <gtest/gtest.h>

#include "../programs/support.h"

namespace {

using namespace site_test;

TEST(CreateFile, WritesANewFileAndNeverReplacesOne) {
    SiteDir site;
    const std::string path = (site.root / "new.md").string();
    ASSERT_FALSE(tryCreateFile(path, "first"));
    EXPECT_EQ(site.read("new.md"), "first");

    const MaybeError again = tryCreateFile(path, "second");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message, "create " + path + ": file exists");
    EXPECT_EQ(site.read("new.md"), "first");

    // A link that leads nowhere is not followed to make its target.
    fs::create_symlink(site.root / "target.md", site.root / "link.md");
    EXPECT_TRUE(tryCreateFile((site.root / "link.md").string(), "x"));
    EXPECT_FALSE(fs::exists(site.root / "target.md"));

    // Nothing is left beside them.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(site.root)) ++entries;
    EXPECT_EQ(entries, 2u);
}

}  // namespace
