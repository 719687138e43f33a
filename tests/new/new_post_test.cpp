// sitro-new's work run in this process, in a scratch site folder.

#include "new/new_post.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A site folder with the given configuration, the current folder while the
// value lives.
class ScratchSite {
  public:
    // The old folder is saved before anything changes. The relative paths below, and those in the
    // tests, resolve inside the scratch folder only once it has become the current one.
    explicit ScratchSite(const std::string& config) : previous_(fs::current_path()) {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer.
        std::string pattern = (fs::temp_directory_path() / "sitro-new-test-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::current_path(root_);
        fs::create_directories("sitro-input/posts");
        std::ofstream("sitro-input/sitro.json") << config;
    }
    // Leaves the folder before deleting it. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    ~ScratchSite() {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would restore the current folder and delete the scratch folder a second time.
    ScratchSite(const ScratchSite&) = delete;
    ScratchSite& operator=(const ScratchSite&) = delete;

    // A file that cannot be opened gives an empty string, so a missing file shows up as a failed
    // comparison.
    static std::string read(const std::string& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

  private:
    fs::path previous_, root_;
};

TEST(NewPost, AddsThePostsFilesEntryAndDate) {
    ScratchSite site(R"({"postsDir": "posts", "posts": [{"md": "old.md", "thumb": "old.thumb.md"}]})");
    const MaybeError error = addNewPost(
        {.name = "hello", .title = "Hello", .descr = "A first word.", .date = "2026-12-20", .place = PostPlace::First});
    // The message is evaluated only when the assertion fails, that is, when there is an error to
    // read it from.
    ASSERT_EQ(error, std::nullopt) << error->message;
    EXPECT_TRUE(ScratchSite::read("sitro-input/posts/hello.md").starts_with("# Hello\n\n*2026-12-20*\n"));
    EXPECT_EQ(ScratchSite::read("sitro-input/posts/hello.thumb.md"), "## Hello\n\nA first word.\n");
    const std::string config = ScratchSite::read("sitro-input/sitro.json");
    // A missing new entry fails too, because find then returns npos, the largest value.
    EXPECT_LT(config.find("\"hello.md\""), config.find("\"old.md\""));
    EXPECT_NE(ScratchSite::read("sitro-input/sitro.dates").find("2026-12-20"), std::string::npos);
}

// The last case clashes with an entry in the configuration alone, as no post file exists on disk.
TEST(NewPost, ARefusedPostChangesNothing) {
    const std::string config = R"({"posts": [{"md": "hello.md", "thumb": "hello.thumb.md"}]})";
    const struct {
        NewPost request;
        std::string error;
    } cases[] = {
        {{.name = "index", .title = "T", .date = "2026-12-20"}, "the name \"index\" would give the index page"},
        {{.name = "a", .title = "", .date = "2026-12-20"}, "the title is empty"},
        {{.name = "a", .title = "T", .date = "someday"},
         "the date \"someday\" is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or 2026-12-20T09:30:00+01:00"},
        {{.name = "hello", .title = "T", .date = "2026-12-20"},
         "the post \"hello.md\" already gives the page public/hello.html"},
    };
    for (const auto& c : cases) {
        // A new site for each case keeps files left by one refusal from affecting the next.
        ScratchSite site(config);
        const MaybeError error = addNewPost(c.request);
        // Stops the test before the error is dereferenced, should the post have been accepted.
        ASSERT_TRUE(error) << c.error;
        EXPECT_EQ(error->message, c.error);
        // Compares the whole text, so even a rewrite that changed only the formatting would fail.
        EXPECT_EQ(ScratchSite::read("sitro-input/sitro.json"), config);
        EXPECT_TRUE(fs::is_empty("sitro-input/posts")) << c.error;
        EXPECT_FALSE(fs::exists("sitro-input/sitro.dates")) << c.error;
    }
}

}  // namespace
