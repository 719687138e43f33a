// sitro-init and sitro-new, run as built, in a scratch site folder.

#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

namespace {

using namespace site_test;

RunResult runTool(const SiteDir& site, std::vector<std::string> command) {
    return site.run({.command = std::move(command)});
}

// The names of every file below the folder, relative to it.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SitroInit, StarterSiteBuildsCleanAndTakesNewPosts) {
    SiteDir site;
    const RunResult init = runTool(site, {SITRO_INIT_EXE});
    EXPECT_EQ(init.err, "");
    ASSERT_EQ(init.exitStatus, 0);
    // The last lines name what to run next.
    const std::string next = init.out.substr(init.out.rfind("\n\n"));
    for (const char* command : {"\n  sitro ", "\n  sitro-serve ", "\n  sitro-new NAME \"Title\" "})
        EXPECT_NE(next.find(command), std::string::npos) << command << " missing from:" << next;
    EXPECT_EQ(next.find("cd "), std::string::npos) << "the site is in the current folder";

    const RunResult build = site.run();
    EXPECT_EQ(build.err, "");
    EXPECT_EQ(build.exitStatus, 0);
    EXPECT_EQ(filesBelow(site.root / "public"),
              (std::vector<std::string>{"404.html", "index.html", "style.css", "welcome.html"}));
    EXPECT_NE(site.read("public/welcome.html").find("<title>Welcome to my blog - My Blog</title>"), std::string::npos);

    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "--first", "second-post", "A second post"}).exitStatus, 0);
    const RunResult rebuild = site.run();
    EXPECT_EQ(rebuild.err, "");
    EXPECT_EQ(rebuild.exitStatus, 0);
    const std::string index = site.read("public/index.html");
    EXPECT_LT(index.find("href='./second-post.html'"), index.find("href='./welcome.html'"));
    EXPECT_NE(site.read("public/second-post.html").find("<h1>A second post</h1>"), std::string::npos);
}

TEST(SitroInit, MakesTheFolderItIsGiven) {
    SiteDir site;
    const RunResult init = runTool(site, {SITRO_INIT_EXE, "my blog/2027"});
    ASSERT_EQ(init.exitStatus, 0) << init.err;
    EXPECT_TRUE(site.exists("my blog/2027/sitro-input/sitro.json"));
    EXPECT_NE(init.out.find("\n  cd 'my blog/2027'\n"), std::string::npos) << init.out;
}

TEST(SitroInit, RefusesAFolderThatHoldsASiteAndChangesNothing) {
    SiteDir site;
    site.writeInput("sitro.json", "{}");
    const struct {
        std::vector<std::string> command;
        std::string err;
    } cases[] = {
        {{SITRO_INIT_EXE}, "sitro-init: sitro-input/ already exists; nothing was written\n"},
        {{SITRO_INIT_EXE, "."}, "sitro-init: sitro-input/ already exists; nothing was written\n"},
        {{SITRO_INIT_EXE, "--draft"}, "sitro-init: unknown option --draft; see sitro-init --help\n"},
        {{SITRO_INIT_EXE, "a", "b"}, "sitro-init: give at most one folder; see sitro-init --help\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = runTool(site, c.command);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(filesBelow(site.root), std::vector<std::string>{"sitro-input/sitro.json"});
    EXPECT_EQ(site.read("sitro-input/sitro.json"), "{}");
}

const std::string listedPosts = R"({
  "postsDir": "posts",
  "posts": [
    {"thumb": "hello.thumb.md", "md": "hello.md"},
    {"thumb": "shared.thumb.md", "md": "x.two.md"}
  ]
}
)";

TEST(SitroNew, AddsThePostAndItsFiles) {
    SiteDir site;
    site.writeInput("sitro.json", listedPosts);
    fs::permissions(site.root / "sitro-input/sitro.json", fs::perms::owner_read | fs::perms::owner_write);
    site.writeInput("posts/drafted.md", "# Written before\n");
    const RunResult result = runTool(site, {SITRO_NEW_EXE, "drafted", "Ignored, the post exists"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "sitro-input/posts/drafted.thumb.md\n"
              "kept sitro-input/posts/drafted.md, which already exists\n"
              "sitro-input/sitro.json\n"
              "Added public/drafted.html: write sitro-input/posts/drafted.md, then run sitro.\n");
    EXPECT_EQ(site.read("sitro-input/posts/drafted.md"), "# Written before\n");
    EXPECT_EQ(site.read("sitro-input/posts/drafted.thumb.md"),
              "## Ignored, the post exists\n\nA line or two for the index page.\n");
    EXPECT_EQ(site.read("sitro-input/sitro.json"),
              R"({
  "postsDir": "posts",
  "posts": [
    {"thumb": "hello.thumb.md", "md": "hello.md"},
    {"thumb": "shared.thumb.md", "md": "x.two.md"},
    {"thumb": "drafted.thumb.md", "md": "drafted.md", "metaimg": "", "metadescr": ""}
  ]
}
)");

    EXPECT_EQ(site.mode("sitro-input/sitro.json"), 0600u);

    // A configuration behind a link is edited where it lies.
    site.write("elsewhere/site.json", R"({"posts": []})");
    fs::remove(site.root / "sitro-input/sitro.json");
    fs::create_symlink("../elsewhere/site.json", site.root / "sitro-input/sitro.json");
    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "linked", "Linked"}).exitStatus, 0);
    EXPECT_TRUE(fs::is_symlink(site.root / "sitro-input/sitro.json"));
    EXPECT_NE(site.read("elsewhere/site.json").find("\"linked.md\""), std::string::npos);

    // Without a posts folder the files lie directly in sitro-input/.
    site.writeInput("sitro.json", R"({"posts": []})");
    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "--first", "top", "On top"}).exitStatus, 0);
    EXPECT_EQ(site.read("sitro-input/top.md"), "# On top\n\nWrite the post here, in Markdown.\n");
    EXPECT_TRUE(site.exists("sitro-input/top.thumb.md"));
}

TEST(SitroNew, RefusalsChangeNothing) {
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string config = listedPosts;
    } cases[] = {
        {{"", "T"}, "the name is empty"},
        {{"a/b", "T"}, "the name \"a/b\" holds a \"/\""},
        {{"a.b", "T"}, "the name \"a.b\" holds a \".\""},
        {{"a b", "T"}, "the name \"a b\" holds a blank or a control character"},
        {{"a\tb", "T"}, "the name \"a\tb\" holds a blank or a control character"},
        {{"--", "-a", "T"}, "the name \"-a\" starts with \"-\""},
        {{"index", "T"}, "the name \"index\" would give the index page"},
        {{"it's", "T"}, "the name \"it's\" holds ', which a link must percent-encode"},
        {{"a#b", "T"}, "the name \"a#b\" holds #, which a link must percent-encode"},
        {{"100%", "T"}, "the name \"100%\" holds %, which a link must percent-encode"},
        {{"hello", "T"}, "the post \"hello.md\" already gives the page public/hello.html"},
        {{"x", "T"}, "the post \"x.two.md\" already gives the page public/x.html"},
        {{"shared", "T"}, "the post \"x.two.md\" already uses the file \"shared.thumb.md\""},
        {{"a", ""}, "the title is empty"},
        {{"a", "One\nTwo"}, "the title must be one line"},
        {{"a"}, "give a NAME and a \"Title\"; see sitro-new --help"},
        {{"--last", "a", "T"}, "unknown option --last; see sitro-new --help"},
        {{"a", "T"},
         "decode sitro-input/sitro.json: Missing a comma or ']' after an array element. (line 1, column 22, offset 21)",
         R"({"posts": [{"md": 1} {"md": 2}]})"},
        {{"a", "T"}, "edit sitro-input/sitro.json: there is no \"posts\" list to add the post to", R"({"title": "T"})"},
    };
    for (const auto& c : cases) {
        SiteDir site;
        site.writeInput("sitro.json", c.config);
        std::vector<std::string> command{SITRO_NEW_EXE};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const RunResult result = runTool(site, command);
        EXPECT_EQ(result.exitStatus, 1) << c.err;
        EXPECT_EQ(result.err, "sitro-new: " + c.err + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(filesBelow(site.root), std::vector<std::string>{"sitro-input/sitro.json"}) << c.err;
        EXPECT_EQ(site.read("sitro-input/sitro.json"), c.config);
    }

    SiteDir empty;
    const RunResult outside = runTool(empty, {SITRO_NEW_EXE, "a", "T"});
    EXPECT_EQ(outside.exitStatus, 1);
    EXPECT_EQ(outside.err,
              "sitro-new: open sitro-input/: no such file or directory; run sitro-new in the folder that holds "
              "sitro-input/\n");
    EXPECT_TRUE(filesBelow(empty.root).empty());
}

TEST(SitroTools, HelpNamesTheUsage) {
    SiteDir site;
    for (const char* tool : {SITRO_INIT_EXE, SITRO_NEW_EXE}) {
        const RunResult help = runTool(site, {tool, "--help"});
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: sitro-")) << help.out;
    }
    EXPECT_TRUE(filesBelow(site.root).empty());
}

}  // namespace
