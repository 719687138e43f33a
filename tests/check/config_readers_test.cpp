#include <gtest/gtest.h>

#include <string>

#include "check/findings.h"
#include "site/config_edit.h"
#include "site/readConfig.h"

namespace {

// The three readers of sitro.json (the decoder, sitro-check's member checks
// and the editor that adds a post) see the same configuration in files that
// give members twice, in other letter cases or with values of the wrong kind.
TEST(ConfigReaders, AgreeOnWhatAFileHolds) {
    const char* configs[] = {
        R"({"posts": [{"md": "a.md"}], "POSTS": [{"md": "b.md"}, {"md": "c.md"}]})",
        R"({"posts": [{"md": "a.md"}], "Posts": 3})",
        R"({"posts": null, "posts": [{"md": "a.md"}, 7, [], {"md": "d.md"}]})",
        R"({"posts": [], "copyRaw": ["a", 1, null, ""], "copyraw": ["b"]})",
        R"({"title": 1, "Title": "T", "posts": [{"MD": "a.md", "md": 2, "thumb": null, "x": "y"}]})",
        R"({"posts": [{"md": "a.md", "nested": {"posts": [{"md": "z.md"}]}}], "other": {"posts": []}})",
        "{\n  \"posts\": [\n    {\"md\": \"a.md\"},\n    \"stray\"\n  ],\n  \"postsDir\": \"p\"\n}\n",
    };
    const Post added{"new.thumb.md", "new.md", "", ""};
    for (const std::string config : configs) {
        const LoadedConfig loaded = loadConfig("sitro.json", config);
        ASSERT_FALSE(loaded.error) << config;
        const ConfigCheck checked = checkConfig("sitro.json", config);
        EXPECT_TRUE(checked.wellFormed) << config;
        EXPECT_EQ(checked.config, loaded.config) << config;
        EXPECT_EQ(checked.lines.posts.size(), loaded.config.Posts.size()) << config;
        EXPECT_EQ(checked.lines.copyRaw.size(), loaded.config.CopyRaw.size()) << config;
        // The editor reads its result back and refuses it unless the decoder
        // finds exactly the one post more, where it was put.
        for (const PostPlace place : {PostPlace::First, PostPlace::Last}) {
            const TextResult edited = addPost("sitro.json", config, added, place);
            EXPECT_FALSE(edited.error) << config << ": " << edited.error->message;
        }
    }
}

}  // namespace
