// sitro-feed's work run in this process, in a scratch site folder.

#include "feed/feed_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"

namespace {

namespace fs = std::filesystem;

// Gives the whole file as one string. A file that can't be opened gives an empty string, so the
// searches below fail instead of the read.
std::string read(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

TEST(FeedFiles, WritesTheFeedAndSitemapOfTheSiteHere) {
    // The work finds its input and output relative to the current folder, so the test moves into
    // the scratch folder and has to move back.
    const fs::path previous = fs::current_path();
    // mkdtemp writes the chosen name over the X's, so it needs a string it can change.
    std::string pattern = (fs::temp_directory_path() / "sitro-feed-test-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    fs::current_path(root);
    fs::create_directories("sitro-input/posts");
    // Each stream is a temporary that closes at the end of its statement, so the input is on disk
    // before the work starts.
    std::ofstream("sitro-input/sitro.json")
        << R"({"title": "T", "absoluteUrl": "https://example.com", "postsDir": "posts",
               "posts": [{"md": "hello.md", "thumb": "hello.thumb.md"}]})";
    std::ofstream("sitro-input/posts/hello.md") << "# Hello\n\nThe *first* post.\n";
    std::ofstream("sitro-input/sitro.dates") << "2026-12-20 hello.md\n";

    writeFeedFiles(std::nullopt);
    const std::string feed = read("public/feed.xml"), sitemap = read("public/sitemap.xml");
    const bool failed = anyFailureReported();
    // Results are already in memory, so the folder can go before any check runs and a failed check
    // leaves nothing behind.
    fs::current_path(previous);
    fs::remove_all(root);

    EXPECT_FALSE(failed);
    EXPECT_NE(feed.find("<link>https://example.com/hello.html</link>"), std::string::npos) << feed;
    EXPECT_NE(feed.find("<pubDate>Sun, 20 Dec 2026"), std::string::npos) << feed;
    EXPECT_NE(sitemap.find("<loc>https://example.com/hello.html</loc>"), std::string::npos) << sitemap;
}

}  // namespace
