// sitro-init, sitro-new, sitro-rm and sitro-mv, run as built, in a scratch
// site folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "support.h"

namespace {

using namespace site_test;

// The command replaces the generator as a whole, so its first word must be the path of the
// program: run hands it to execve, which does not search PATH. The child starts in site.root with
// standard input from /dev/null, so relative names in a command, such as "blog", are taken below
// the scratch folder.
RunResult runTool(const SiteDir& site, std::vector<std::string> command) {
    return site.run({.command = std::move(command)});
}

// The names of every file below the folder, relative to it.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    // Folders are left out of the list, so an empty result does not prove an empty folder; tests
    // that care ask fs::is_empty as well. A folder that does not exist makes the iterator throw,
    // which fails the test.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order, so the names are sorted to be comparable with a
    // literal list. Expected lists must therefore be written in byte order, as in "404.html",
    // "index.html", "style.css".
    std::sort(names.begin(), names.end());
    return names;
}

// Every file and folder below the folder, with its content and mode: what a
// refused command must leave as it found.
std::map<std::string, std::string> snapshot(const SiteDir& site) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(site.root)) {
        const std::string name = fs::relative(entry.path(), site.root).string();
        // The mode is printed in decimal: a file of mode 0640 that holds "{}" becomes "416 {}",
        // and a folder of mode 0755 becomes "folder 493". Two snapshots are thus equal only when
        // names, modes and contents agree. Times and owners are not recorded.
        const std::string mode = std::to_string(site.mode(name));
        files[name] = entry.is_directory() ? "folder " + mode : mode + " " + site.read(name);
    }
    return files;
}

TEST(SitroInit, StarterSiteBuildsCleanAndTakesNewPosts) {
    SiteDir site;
    const RunResult init = runTool(site, {SITRO_INIT_EXE});
    EXPECT_EQ(init.err, "");
    // Everything after this point works on the site sitro-init made, so the test stops here on
    // failure instead of reporting a string of missing files.
    ASSERT_EQ(init.exitStatus, 0);
    // The last lines name what to run next.
    const std::string next = init.out.substr(init.out.rfind("\n\n"));
    // Each pattern begins with a line break and two blanks, so the command must open an indented
    // line of its own. The blank after "sitro" keeps "sitro-serve" or "sitro-new" from being taken
    // for the plain generator.
    for (const char* command : {"\n  sitro ", "\n  sitro-serve ", "\n  sitro-new NAME \"Title\" "})
        EXPECT_NE(next.find(command), std::string::npos) << command << " missing from:" << next;
    EXPECT_EQ(next.find("cd "), std::string::npos) << "the site is in the current folder";

    // Run without a command, so this is the generator itself, on the starter site exactly as
    // sitro-init left it. The empty err matters as much as the status, since a message about the
    // starter files would reach every new user.
    const RunResult build = site.run();
    EXPECT_EQ(build.err, "");
    EXPECT_EQ(build.exitStatus, 0);
    EXPECT_EQ(filesBelow(site.root / "public"),
              (std::vector<std::string>{"404.html", "index.html", "style.css", "welcome.html"}));
    EXPECT_NE(site.read("public/welcome.html").find("<title>Welcome to my blog - My Blog</title>"), std::string::npos);

    // Every page names the feed, which sitro-feed then writes.
    EXPECT_NE(site.read("public/welcome.html").find(R"(<link rel="alternate" type="application/rss+xml" href="feed.xml">)"),
              std::string::npos);

    // The rest of the test reads what this adds: --first decides the order on the index page, and
    // the date must travel through sitro.dates into the feed.
    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "--first", "--date=2026-12-19", "second-post", "A second post"}).exitStatus,
              0);
    const RunResult rebuild = site.run();
    EXPECT_EQ(rebuild.err, "");
    EXPECT_EQ(rebuild.exitStatus, 0);
    const std::string index = site.read("public/index.html");
    // Positions in the page stand for the order of the posts: the link to the new post has to come
    // before the one to welcome.html, because the post was added with --first.
    EXPECT_LT(index.find("href='./second-post.html'"), index.find("href='./welcome.html'"));
    EXPECT_NE(site.read("public/second-post.html").find("<h1>A second post</h1>"), std::string::npos);

    // The date sitro-new records reaches the feed without being asked for.
    const RunResult feed = runTool(site, {SITRO_FEED_EXE});
    EXPECT_EQ(feed.exitStatus, 0) << feed.err;
    // A date without a time counts as midnight at +0000 in the feed, so 2026-12-19 becomes "Sat,
    // 19 Dec 2026 00:00:00 +0000".
    EXPECT_NE(site.read("public/feed.xml").find("<pubDate>Sat, 19 Dec 2026 00:00:00 +0000</pubDate>"),
              std::string::npos);
    const RunResult check = runTool(site, {SITRO_CHECK_EXE});
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
}

TEST(SitroInit, TitleAndAddressGoIntoTheConfigurationAndTheHeader) {
    SiteDir site;
    const RunResult init =
        runTool(site, {SITRO_INIT_EXE, "--title", "Tom & Jerry's", "--url=https://tj.example/blog", "blog"});
    ASSERT_EQ(init.exitStatus, 0) << init.err;
    const std::string config = site.read("blog/sitro-input/sitro.json");
    // The same title is stored differently in the two files. JSON needs no escape for "&" or "'",
    // so the configuration holds it as typed, while the template holds "&amp;" because it is HTML.
    // The line break and comma in the pattern tie the match to a whole line of the configuration.
    EXPECT_NE(config.find("\n  \"title\": \"Tom & Jerry's\",\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\n  \"absoluteUrl\": \"https://tj.example/blog\",\n"), std::string::npos) << config;
    EXPECT_NE(site.read("blog/sitro-input/templates/page.html")
                  .find(R"(<header><a class="home" href="index.html">Tom &amp; Jerry's</a></header>)"),
              std::string::npos);

    // Each case gives only options; the loop adds the folder "other" behind them. The err texts
    // are beginnings of the expected message, so the last case fixes which address is refused and
    // leaves the reason open.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--title", "Say \"hi\""},
         "the title holds \", which ends the attribute it fills at sitro-input/templates/page.html:9"},
        {{"--title", ""}, "the title is empty"},
        {{"--title", "One\nTwo"}, "the title must be one line"},
        {{"--url", "https://tj.example/?page=1"},
         "the address \"https://tj.example/?page=1\": holds a query (\"?\"): every address joined to it would fall "
         "inside the query"},
        {{"--url", "blog.example.com"}, "the address \"blog.example.com\": "},
    };
    for (const auto& c : refused) {
        std::vector<std::string> command{SITRO_INIT_EXE};
        command.insert(command.end(), c.args.begin(), c.args.end());
        command.push_back("other");
        const RunResult result = runTool(site, command);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.err.starts_with("sitro-init: " + c.err)) << result.err;
        // The values must be checked before the folder is made: a refused title or address may not
        // leave even an empty "other" behind.
        EXPECT_FALSE(site.exists("other"));
    }
}

TEST(SitroInit, AFailedWriteLeavesNoHalfSite) {
    SiteDir site;
    // Files larger than the limit cannot be written, as on a full disk; the
    // small ones before them can.
    const RunResult init = site.run({.fileSize = 200, .command = {SITRO_INIT_EXE, "blog"}});
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process, and run
    // would then report 128 plus the signal number. A status of 1 therefore also shows that the
    // tool outlived the failed write and could clean up.
    EXPECT_EQ(init.exitStatus, 1);
    EXPECT_NE(init.err.find("; nothing was written\n"), std::string::npos) << init.err;
    EXPECT_EQ(init.out, "");
    // Both checks are needed. This one finds leftover files, and the next finds leftover folders,
    // which filesBelow does not list. Both throw if "blog" itself is gone, so the test expects the
    // folder to stay, empty.
    EXPECT_TRUE(filesBelow(site.root / "blog").empty());
    EXPECT_TRUE(fs::is_empty(site.root / "blog"));
    // The same folder then takes the site.
    EXPECT_EQ(runTool(site, {SITRO_INIT_EXE, "blog"}).exitStatus, 0);
}

TEST(SitroInit, MakesTheFolderItIsGiven) {
    SiteDir site;
    // The path has two levels, neither of which exists yet, and a blank. The blank forces the
    // printed cd line to quote the path, or a user who copies it into a shell would pass two
    // arguments.
    const RunResult init = runTool(site, {SITRO_INIT_EXE, "my blog/2027"});
    ASSERT_EQ(init.exitStatus, 0) << init.err;
    EXPECT_TRUE(site.exists("my blog/2027/sitro-input/sitro.json"));
    EXPECT_NE(init.out.find("\n  cd 'my blog/2027'\n"), std::string::npos) << init.out;
}

TEST(SitroInit, RefusesAFolderThatHoldsASiteAndChangesNothing) {
    SiteDir site;
    site.writeInput("sitro.json", "{}");
    // No argument and "." both mean the current folder and must be refused in the same words. The
    // "{}" written above is compared at the end, so overwriting the configuration would show even
    // if the list of files stayed the same.
    const struct {
        std::vector<std::string> command;
        std::string err;
    } cases[] = {
        {{SITRO_INIT_EXE}, "sitro-init: sitro-input/ already exists; nothing was written\n"},
        {{SITRO_INIT_EXE, "."}, "sitro-init: sitro-input/ already exists; nothing was written\n"},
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

// The layout counts as well as the data: tests compare the edited file byte for byte with this
// text plus one entry. The second post is deliberately irregular: its page is public/x.html, named
// by the part before the first dot, and its thumbnail file does not follow from its own name.
const std::string listedPosts = R"({
  "postsDir": "posts",
  "posts": [
    {"thumb": "hello.thumb.md", "md": "hello.md"},
    {"thumb": "shared.thumb.md", "md": "x.two.md"}
  ]
}
)";

// Today's date here, as sitro-new takes it when given none.
std::string today() {
    // Local time is used, not UTC, because the expected date is the one the writer's calendar
    // shows. The tool inherits this process's environment, TZ included, so both work in the same
    // zone. The buffer needs 11 bytes: ten for a date such as 2026-12-20 and one for the
    // terminating null.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

TEST(SitroNew, AddsThePostAndItsFiles) {
    SiteDir site;
    site.writeInput("sitro.json", listedPosts);
    fs::permissions(site.root / "sitro-input/sitro.json", fs::perms::owner_read | fs::perms::owner_write);
    site.writeInput("posts/drafted.md", "# Written before\n");
    // The options stand after the name and title here, while other tests put them first, so both
    // orders are covered. Since drafted.md exists already, the title can only reach the thumbnail;
    // the post's own text must be kept.
    const RunResult result = runTool(site, {SITRO_NEW_EXE, "drafted", "Ignored, the post exists", "--date", "2026-12-20"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "sitro-input/posts/drafted.thumb.md\n"
              "kept sitro-input/posts/drafted.md, which already exists\n"
              "sitro-input/sitro.dates\n"
              "sitro-input/sitro.json\n"
              "Added public/drafted.html, dated 2026-12-20: write sitro-input/posts/drafted.md, then run sitro.\n");
    EXPECT_EQ(site.read("sitro-input/posts/drafted.md"), "# Written before\n");
    EXPECT_EQ(site.read("sitro-input/posts/drafted.thumb.md"),
              "## Ignored, the post exists\n\nA line or two for the index page.\n");
    EXPECT_EQ(site.read("sitro-input/sitro.dates"), "2026-12-20 drafted.md\n");
    // The configuration is edited as text and not written anew: the only differences from
    // listedPosts are the comma after the former last entry and the new line, indented like its
    // neighbours.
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

    // The mode was narrowed to 0600 before the run. If the tool replaced the file by a new one
    // without copying the mode, the configuration could become readable to others.
    EXPECT_EQ(site.mode("sitro-input/sitro.json"), 0600u);

    // A configuration behind a link is edited where it lies.
    site.write("elsewhere/site.json", R"({"posts": []})");
    // The file has to go first, as create_symlink fails on an existing name. The target is
    // relative to the folder that holds the link, hence "../elsewhere" and not "elsewhere".
    fs::remove(site.root / "sitro-input/sitro.json");
    fs::create_symlink("../elsewhere/site.json", site.root / "sitro-input/sitro.json");
    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "linked", "Linked"}).exitStatus, 0);
    // Renaming a new file over the configuration would replace the link by a plain file and leave
    // elsewhere/site.json unchanged. This check and the next catch the two halves of that.
    EXPECT_TRUE(fs::is_symlink(site.root / "sitro-input/sitro.json"));
    EXPECT_NE(site.read("elsewhere/site.json").find("\"linked.md\""), std::string::npos);

    // Without a posts folder the files lie directly in sitro-input/; without
    // --date the post is dated today, in the text the writer edits too.
    site.writeInput("sitro.json", R"({"posts": []})");
    // The earlier runs left their dates in this file. With it gone, the comparison below can
    // expect exactly one line.
    fs::remove(site.root / "sitro-input/sitro.dates");
    // The day may change while the tool runs. If before is 2026-12-19 and the tool starts just
    // after midnight, it writes 2026-12-20; the line then differs from before, so today() is asked
    // again and gives the same new day.
    const std::string before = today();
    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "--first", "top", "On top"}).exitStatus, 0);
    const std::string dates = site.read("sitro-input/sitro.dates");
    const std::string date = dates == before + " top.md\n" ? before : today();
    EXPECT_EQ(dates, date + " top.md\n");
    EXPECT_EQ(site.read("sitro-input/top.md"), "# On top\n\n*" + date + "*\n\nWrite the post here, in Markdown.\n");
    EXPECT_TRUE(site.exists("sitro-input/top.thumb.md"));
}

TEST(SitroNew, DatesAndDescribesThePost) {
    SiteDir site;
    site.writeInput("sitro.json", R"({"posts": [{"md": "old.md"}]})");
    // A stale line for the new post gives way; the rest of the file stays.
    site.writeInput("sitro.dates", "# when each post was written\r\n2020-01-01  old.md\r\n2021-01-01 a.md\r\n");
    const RunResult result = runTool(site, {SITRO_NEW_EXE, "--descr=Bread, slowly.",
                                            "--date=2026-12-20T09:30:00+01:00", "a", "Sourdough"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The old line for a.md is dropped and the new one goes to the end, with a plain line feed.
    // The lines that stay keep every byte: the comment, the two blanks before old.md and their CR
    // LF endings.
    EXPECT_EQ(site.read("sitro-input/sitro.dates"),
              "# when each post was written\r\n2020-01-01  old.md\r\n2026-12-20T09:30:00+01:00 a.md\n");
    // The text shows only the day, although sitro.dates keeps the time and zone as given:
    // 2026-12-20T09:30:00+01:00 becomes *2026-12-20*.
    EXPECT_EQ(site.read("sitro-input/a.md"), "# Sourdough\n\n*2026-12-20*\n\nWrite the post here, in Markdown.\n");
    EXPECT_EQ(site.read("sitro-input/a.thumb.md"), "## Sourdough\n\nBread, slowly.\n");
    // A list written on one line stays on one line, with the new entry after a comma and a blank.
    // The description is used twice, as metadescr here and as the body of the thumbnail in place
    // of the sample sentence.
    EXPECT_EQ(site.read("sitro-input/sitro.json"),
              R"({"posts": [{"md": "old.md"}, {"thumb": "a.thumb.md", "md": "a.md", "metaimg": "", "metadescr": "Bread, slowly."}]})");
}

TEST(SitroTools, KeepTheOwnerAndModeOfWhatTheyEdit) {
    SiteDir site;
    site.writeInput("sitro.json", R"({"posts": []})");
    site.writeInput("sitro.dates", "");
    fs::permissions(site.root / "sitro-input/sitro.json", fs::perms::owner_read | fs::perms::owner_write |
                                                               fs::perms::group_read);
    // Run by root in a user's site, every file edited or made stays the user's.
    const bool root = geteuid() == 0;
    // Only root can give files away, so under any other user the expected owner is simply whoever
    // runs the test. As root, the id just has to differ from 0, so that a file created by root and
    // not handed over is noticed.
    const uid_t user = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    // The folder is handed over together with the two files, because the tools will also create
    // new entries in it, such as c.md and redirects/, which are expected to belong to the same
    // user.
    if (root) {
        for (const char* path : {"sitro-input", "sitro-input/sitro.json", "sitro-input/sitro.dates"})
            ASSERT_EQ(chown((site.root / path).c_str(), user, group), 0);
    }
    // The four runs build on each other: two posts are added, a is renamed to c, which also
    // creates redirects/a.html, and b is removed. The configuration and the dates have thus been
    // edited by three different tools when their owner is checked.
    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "a", "A"}).exitStatus, 0);
    ASSERT_EQ(runTool(site, {SITRO_NEW_EXE, "b", "B"}).exitStatus, 0);
    ASSERT_EQ(runTool(site, {SITRO_MV_EXE, "a", "c"}).exitStatus, 0);
    ASSERT_EQ(runTool(site, {SITRO_RM_EXE, "b"}).exitStatus, 0);
    EXPECT_EQ(site.mode("sitro-input/sitro.json"), 0640u);
    for (const char* path : {"sitro-input/sitro.json", "sitro-input/sitro.dates", "sitro-input/c.md",
                             "sitro-input/redirects", "sitro-input/redirects/a.html"}) {
        struct stat info {};
        ASSERT_EQ(stat((site.root / path).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, user) << path;
        EXPECT_EQ(info.st_gid, group) << path;
    }
}

TEST(SitroNew, RefusesTitlesThatWouldBreakThePageUnlessForced) {
    const struct {
        std::string title, descr, err;
    } cases[] = {
        {"Say \"hi\"", "", "the title holds \", which ends the attribute it fills at sitro-input/page.html:2"},
        {"It's", "", "the title holds ', which ends the attribute it fills at sitro-input/page.html:3"},
        {"Use <left>", "",
         "the title holds \"<l\", which Markdown reads as the start of an HTML tag, so the page's heading would not "
         "show it"},
        {"T", "A \"quote\"", "the description holds \", which ends the attribute it fills at sitro-input/page.html:2"},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh site, because its second half succeeds with --force and adds the
        // post "a", which would make the next case fail for another reason.
        SiteDir site;
        site.writeInput("sitro.json", R"({"indexTemplate": "page.html", "posts": []})");
        site.writeInput("page.html", "<title>[sitro-title]</title>\n<meta content=\"[sitro-title] [sitro-summary]\">\n"
                                     "<meta content='[sitro-title]'>\n");
        const auto before = snapshot(site);
        const RunResult refused = runTool(site, {SITRO_NEW_EXE, "--descr", c.descr, "a", c.title});
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_EQ(refused.err, "sitro-new: " + c.err + "; give --force to write it anyway\n");
        EXPECT_EQ(snapshot(site), before) << c.title;
        // The same arguments as before plus --force, so the option alone accounts for the
        // different outcome.
        const RunResult forced = runTool(site, {SITRO_NEW_EXE, "--force", "--descr", c.descr, "a", c.title});
        EXPECT_EQ(forced.exitStatus, 0) << forced.err;
        EXPECT_TRUE(site.read("sitro-input/a.md").starts_with("# " + c.title + "\n"));
    }
    // "<" before a blank starts no tag.
    SiteDir site;
    site.writeInput("sitro.json", R"({"posts": []})");
    EXPECT_EQ(runTool(site, {SITRO_NEW_EXE, "a", "1 < 2"}).exitStatus, 0);
}

TEST(SitroNew, RefusalsChangeNothing) {
    // A case without a config uses listedPosts, whose posts supply the clashes: "x" meets the page
    // of x.two.md, and "shared" would get a page of its own but needs the thumbnail file x.two.md
    // uses. In the broken JSON the first object ends at offset 19, so the missing comma is
    // reported at offset 20, which is column 21 counted from 1. The "--" before "-a" makes it a
    // name instead of an option.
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
        {{"--descr", "One\rTwo", "a", "T"}, "the description must be one line"},
        {{"--date", "2026-02-30", "a", "T"},
         "the date \"2026-02-30\" is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or 2026-12-20T09:30:00+01:00"},
        {{"old", "T"}, "the \"copyRaw\" entry \"redirects/old.html\" already gives the page public/old.html",
         R"({"posts": [], "copyRaw": ["redirects/old.html"]})"},
        {{"a", "T"},
         "decode sitro-input/sitro.json: Missing a comma or ']' after an array element. (line 1, column 21, offset 20)",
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
        // Not even a draft, a thumbnail or sitro.dates may appear, since a leftover would be taken
        // for the writer's own file on the next try.
        EXPECT_EQ(filesBelow(site.root), std::vector<std::string>{"sitro-input/sitro.json"}) << c.err;
        EXPECT_EQ(site.read("sitro-input/sitro.json"), c.config);
    }

    // A read-only configuration is not replaced, and the files made before
    // it was found so are taken away again.
    SiteDir site;
    site.writeInput("sitro.json", listedPosts);
    site.writeInput("sitro.dates", "2026-01-01 hello.md\n");
    site.writeInput("posts/hello.md", "# Hello\n");
    fs::permissions(site.root / "sitro-input/sitro.json", fs::perms::owner_read | fs::perms::group_read);
    // Taken after the mode is set to 0440, because modes are part of a snapshot. Comparing it
    // later covers both the restored sitro.dates and the removal of the new post's files.
    const auto before = snapshot(site);
    const RunResult readOnly = runTool(site, {SITRO_NEW_EXE, "a", "T"});
    EXPECT_EQ(readOnly.exitStatus, 1);
    EXPECT_TRUE(readOnly.err.starts_with("sitro-new: sitro-input/sitro.json is read-only (mode 0440"))
        << readOnly.err;
    EXPECT_EQ(snapshot(site), before);

    SiteDir empty;
    const RunResult outside = runTool(empty, {SITRO_NEW_EXE, "a", "T"});
    EXPECT_EQ(outside.exitStatus, 1);
    EXPECT_EQ(outside.err,
              "sitro-new: open sitro-input/: no such file or directory; run sitro-new in the folder that holds "
              "sitro-input/\n");
    EXPECT_TRUE(filesBelow(empty.root).empty());
}

// The configuration of the site below, with the posts and copyRaw lists given.
std::string threePostsConfig(const std::string& posts, const std::string& copyRaw = "[]") {
    // Both parameters are pasted in as raw JSON, so the caller's line breaks and indentation
    // become part of the file. This lets tests state the exact bytes expected after an edit; the
    // defaults give "copyRaw": [].
    return "{\n  \"postsDir\": \"posts\",\n  \"absoluteUrl\": \"https://ex.example\",\n"
           "  \"indexTemplate\": \"page.html\",\n  \"postThumbTemplate\": \"thumb.html\",\n  \"posts\": " +
           posts + ",\n  \"copyRaw\": " + copyRaw + "\n}\n";
}

// A site with three posts, their dates and built pages, for the tools that
// remove and rename posts.
void writeThreePosts(const SiteDir& site) {
    site.writeInput("sitro.json", threePostsConfig(R"([
    {"thumb": "hello.thumb.md", "md": "hello.md"},
    {"thumb": "shared.thumb.md", "md": "x.two.md"},
    {"thumb": "last.thumb.md", "md": "last.md", "metadescr": "The last one"}
  ])"));
    site.writeInput("sitro.dates", "2026-01-01 hello.md\n2026-01-02 x.two.md\n2026-01-03 last.md\n");
    // Each file's heading is its own name, so after a rename the content still tells which file it
    // came from.
    for (const char* name : {"hello", "x.two", "shared.thumb", "hello.thumb", "last", "last.thumb"})
        site.writeInput(std::string("posts/") + name + ".md", std::string("# ") + name + "\n");
    site.writeInput("page.html", "<html><head><title>[sitro-title]</title></head><body>[sitro-content]</body></html>\n");
    site.writeInput("thumb.html", "<div>[sitro-index-post-template]</div>\n");
    // The pages hold "old" and were not made by a build. They stand for an earlier one, so that
    // the tools have a page to remove from public/.
    for (const char* page : {"index", "hello", "x", "last"}) site.write(std::string("public/") + page + ".html", "old");
}

TEST(SitroRm, TakesThePostOutAndKeepsItsFiles) {
    SiteDir site;
    writeThreePosts(site);
    const RunResult result = runTool(site, {SITRO_RM_EXE, "hello"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "sitro-input/sitro.dates\n"
              "sitro-input/sitro.json\n"
              "removed public/hello.html\n"
              "Took public/hello.html out of the site: sitro-input/posts/hello.md and "
              "sitro-input/posts/hello.thumb.md are kept as drafts, which sitro does not build.\n");
    // Removing the first entry takes the comma and line break after it along, so that the
    // remaining entries keep their layout exactly.
    EXPECT_EQ(site.read("sitro-input/sitro.json"), threePostsConfig(R"([
    {"thumb": "shared.thumb.md", "md": "x.two.md"},
    {"thumb": "last.thumb.md", "md": "last.md", "metadescr": "The last one"}
  ])"));
    EXPECT_EQ(site.read("sitro-input/sitro.dates"), "2026-01-02 x.two.md\n2026-01-03 last.md\n");
    EXPECT_FALSE(site.exists("public/hello.html"));
    EXPECT_TRUE(site.exists("sitro-input/posts/hello.md"));
    EXPECT_TRUE(site.exists("sitro-input/posts/hello.thumb.md"));

    // The last post goes with the comma before it; a post named by its page.
    ASSERT_EQ(runTool(site, {SITRO_RM_EXE, "last"}).exitStatus, 0);
    // The post's file is x.two.md, but "x" is enough, as its page is x.html. It is the only entry
    // left by now, and removing it must close the list to [] without the line breaks that
    // surrounded it.
    ASSERT_EQ(runTool(site, {SITRO_RM_EXE, "x"}).exitStatus, 0);
    EXPECT_EQ(site.read("sitro-input/sitro.json"), threePostsConfig(R"([])"));
    EXPECT_EQ(site.read("sitro-input/sitro.dates"), "");
    EXPECT_EQ(filesBelow(site.root / "public"), std::vector<std::string>{"index.html"});
}

TEST(SitroMv, RenamesThePostAndKeepsTheOldAddress) {
    SiteDir site;
    writeThreePosts(site);
    const RunResult result = runTool(site, {SITRO_MV_EXE, "hello", "greeting"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "sitro-input/posts/hello.md -> sitro-input/posts/greeting.md\n"
              "sitro-input/posts/hello.thumb.md -> sitro-input/posts/greeting.thumb.md\n"
              "sitro-input/redirects/hello.html\n"
              "sitro-input/sitro.dates\n"
              "sitro-input/sitro.json\n"
              "removed public/hello.html\n"
              "Renamed public/hello.html to public/greeting.html; once sitro has run, the old address leads to the "
              "new one.\n");
    EXPECT_EQ(site.read("sitro-input/sitro.json"), threePostsConfig(R"([
    {"thumb": "greeting.thumb.md", "md": "greeting.md"},
    {"thumb": "shared.thumb.md", "md": "x.two.md"},
    {"thumb": "last.thumb.md", "md": "last.md", "metadescr": "The last one"}
  ])", R"(["redirects/hello.html"])"));
    EXPECT_EQ(site.read("sitro-input/sitro.dates"), "2026-01-01 greeting.md\n2026-01-02 x.two.md\n2026-01-03 last.md\n");
    // Only the file name changes: the heading still reads "# hello", since the text belongs to the
    // writer.
    EXPECT_EQ(site.read("sitro-input/posts/greeting.md"), "# hello\n");
    EXPECT_FALSE(site.exists("sitro-input/posts/hello.md"));

    // Every build publishes the redirect at the old address.
    const RunResult build = site.run();
    EXPECT_EQ(build.exitStatus, 0) << build.out;
    const std::string redirect = site.read("public/hello.html");
    // The refresh goes to a relative address, so it works wherever the site is served, while the
    // canonical link below needs the full one and is built from absoluteUrl.
    EXPECT_NE(redirect.find(R"(<meta http-equiv="refresh" content="0; url=greeting.html">)"), std::string::npos)
        << redirect;
    EXPECT_NE(redirect.find(R"(<link rel="canonical" href="https://ex.example/greeting.html">)"), std::string::npos);
    EXPECT_TRUE(site.exists("public/greeting.html"));
    const RunResult check = runTool(site, {SITRO_CHECK_EXE});
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;

    // A thumbnail named otherwise keeps its name; --no-redirect writes none.
    ASSERT_EQ(runTool(site, {SITRO_MV_EXE, "--no-redirect", "x", "why"}).exitStatus, 0);
    // Only the part before the first dot is replaced, so x.two.md becomes why.two.md. The
    // thumbnail hello.thumb.md was renamed above because it carried the post's name;
    // shared.thumb.md does not, and stays.
    EXPECT_NE(site.read("sitro-input/sitro.json").find(R"({"thumb": "shared.thumb.md", "md": "why.two.md"})"),
              std::string::npos);
    EXPECT_NE(site.read("sitro-input/sitro.json").find(R"("copyRaw": ["redirects/hello.html"])"), std::string::npos);
    EXPECT_TRUE(site.exists("sitro-input/posts/why.two.md"));
    EXPECT_TRUE(site.exists("sitro-input/posts/shared.thumb.md"));
    EXPECT_FALSE(site.exists("sitro-input/redirects/x.html"));
    EXPECT_FALSE(site.exists("public/x.html"));
}

TEST(SitroRmAndMv, RefusalsAndFailuresChangeNothing) {
    // The cases with a setUp fail late or on something already present: an existing draft.md, an
    // existing redirect, or a configuration that cannot be replaced. There the tool must leave the
    // writer's files alone and also undo whatever it had done itself.
    const struct {
        std::vector<std::string> command;
        std::string err;
        std::string setUp = "";  // "read-only" or a file to write first
    } cases[] = {
        {{SITRO_RM_EXE, "nothing"}, "sitro-rm: no post gives the page public/nothing.html"},
        {{SITRO_MV_EXE, "nothing", "b"}, "sitro-mv: no post gives the page public/nothing.html"},
        {{SITRO_MV_EXE, "hello", "a b"}, "sitro-mv: the name \"a b\" holds a blank or a control character"},
        {{SITRO_MV_EXE, "hello", "100%"}, "sitro-mv: the name \"100%\" holds %, which a link must percent-encode"},
        {{SITRO_MV_EXE, "hello", "index"}, "sitro-mv: the name \"index\" would give the index page"},
        {{SITRO_MV_EXE, "hello", "hello"}, "sitro-mv: the post is called \"hello\" already"},
        {{SITRO_MV_EXE, "hello", "x"}, "sitro-mv: the post \"x.two.md\" already gives the page public/x.html"},
        {{SITRO_MV_EXE, "hello", "shared"},
         "sitro-mv: the post \"x.two.md\" already uses the file \"shared.thumb.md\""},
        {{SITRO_MV_EXE, "hello", "draft"}, "sitro-mv: sitro-input/posts/draft.md already exists",
         "sitro-input/posts/draft.md"},
        {{SITRO_MV_EXE, "hello", "b"}, "sitro-mv: create sitro-input/redirects/hello.html: file exists",
         "sitro-input/redirects/hello.html"},
        {{SITRO_RM_EXE, "hello"}, "sitro-rm: sitro-input/sitro.json is read-only (mode 0444", "read-only"},
        {{SITRO_MV_EXE, "hello", "b"}, "sitro-mv: sitro-input/sitro.json is read-only (mode 0444", "read-only"},
    };
    for (const auto& c : cases) {
        SiteDir site;
        writeThreePosts(site);
        if (c.setUp == "read-only")
            fs::permissions(site.root / "sitro-input/sitro.json",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        else if (!c.setUp.empty())
            site.write(c.setUp, "mine");
        // Taken after the setup, so the file holding "mine" and the mode 0444 belong to the state
        // that has to survive.
        const auto before = snapshot(site);
        const RunResult result = runTool(site, c.command);
        EXPECT_EQ(result.exitStatus, 1) << c.err;
        // The added line break makes this a check of the whole first line, so a message that goes
        // on would fail. The read-only message does go on after the mode, and is compared only up
        // to there.
        EXPECT_TRUE(result.err.starts_with(c.err + (c.setUp == "read-only" ? "" : "\n"))) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(snapshot(site), before) << c.err;
    }
}

TEST(SitroTools, HelpNamesTheUsage) {
    SiteDir site;
    // The folder is empty on purpose: help has to work outside a site, where sitro-new would
    // otherwise stop for lack of sitro-input/, and sitro-init must not create one.
    for (const char* tool : {SITRO_INIT_EXE, SITRO_NEW_EXE, SITRO_RM_EXE, SITRO_MV_EXE}) {
        const RunResult help = runTool(site, {tool, "--help"});
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: sitro-")) << help.out;
    }
    EXPECT_TRUE(filesBelow(site.root).empty());
}

}  // namespace
