#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Writing over what stands at a path, moved over it or swapped with it,
// compared with it before or after the new bytes are written: each way
// leaves the new bytes (or the same file, when its bytes were already
// right), never follows a link, refuses a folder, and leaves nothing beside.
TEST(WriteFileBelow, MovedOverOrSwappedLeavesTheNewFileAlone) {
    enum class Standing { Nothing, OtherBytes, SameBytes, Link, Folder };
    for (const Replacing replacing : {Replacing::ByRename, Replacing::BySwap})
    for (const Comparing comparing : {Comparing::First, Comparing::After}) {
        for (const Standing standing :
             {Standing::Nothing, Standing::OtherBytes, Standing::SameBytes, Standing::Link, Standing::Folder}) {
            SCOPED_TRACE(std::to_string(int(replacing)) + "/" + std::to_string(int(comparing)) + "/" +
                         std::to_string(int(standing)));
            SiteDir site;
            const fs::path out = site.root / "public";
            fs::create_directories(out);
            const std::string path = (out / "page.html").string();
            if (standing == Standing::OtherBytes || standing == Standing::SameBytes) {
                // As a write would leave it, its mode included, and of the
                // new bytes' size, so that the bytes themselves are compared.
                site.write("public/page.html", standing == Standing::SameBytes ? "new" : "old");
                const mode_t mask = ::umask(0);
                ::umask(mask);
                ::chmod(path.c_str(), 0644 & ~mask);
            }
            if (standing == Standing::Link) {
                site.write("elsewhere.html", "theirs");
                fs::create_symlink(site.root / "elsewhere.html", path);
            }
            if (standing == Standing::Folder) fs::create_directories(out / "page.html" / "inner");
            struct stat before {};
            ::lstat(path.c_str(), &before);

            const MaybeError error = tryWriteFileBelow(out.string() + "/", path, [&](int fd) {
                return writeBytes(fd, path, "new");
            }, replacing, comparing);
            finishSwaps();

            if (standing == Standing::Folder) {
                EXPECT_TRUE(error);
                EXPECT_TRUE(fs::is_directory(out / "page.html" / "inner"));
            } else {
                EXPECT_FALSE(error) << error->message;
                EXPECT_FALSE(fs::is_symlink(path));
                EXPECT_EQ(site.read("public/page.html"), "new");
            }
            if (standing == Standing::SameBytes) {
                struct stat after {};
                ::lstat(path.c_str(), &after);
                EXPECT_EQ(after.st_ino, before.st_ino);
            }
            if (standing == Standing::Link) {
                EXPECT_EQ(site.read("elsewhere.html"), "theirs");
            }
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"page.html"});
        }
    }
}

}  // namespace
