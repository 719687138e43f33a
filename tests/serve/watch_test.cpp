// The inputs a preview watches, and how many builds their changes give.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "serve/notify.h"
#include "serve/watch.h"
#include "support.h"

namespace {

using serve_test::ScratchSite;
using Clock = InputWatcher::Clock;
namespace fs = std::filesystem;

// Holds each kind of input once: the two templates sit directly in sitro-input, the post's two
// files are looked up under postsDir, so "a.md" means sitro-input/posts/a.md, and copyRaw lists
// both a single file and a folder.
const char* const siteConfig = R"({"postsDir": "posts", "indexTemplate": "page.html",
  "postThumbTemplate": "thumb.html", "posts": [{"thumb": "a.thumb.md", "md": "a.md"}],
  "copyRaw": ["style.css", "images"]})";

// Paths are relative, so a ScratchSite must already have made its folder the current one. Tests
// call this before constructing an InputWatcher, whose starting picture then holds these files;
// files written afterwards would count as changes.
void writeSite(const ScratchSite& site) {
    site.write("sitro-input/sitro.json", siteConfig);
    site.write("sitro-input/page.html", "<body>[sitro-content]</body>");
    site.write("sitro-input/thumb.html", "[sitro-index-post-template]");
    site.write("sitro-input/posts/a.thumb.md", "A");
    site.write("sitro-input/posts/a.md", "# A");
    site.write("sitro-input/style.css", "p {}");
    site.write("sitro-input/images/x.png", "x");
    site.write("sitro-input/images/deeper/y.png", "y");
}

// Polls as the preview does, with the clock moved by hand, until the inputs
// have held still; returns how many builds were called for.
int buildsAfter(InputWatcher& watcher, Clock::time_point& now) {
    int builds = 0;
    // Five looks leave room for a change to be noticed, to hold still and to be built, and then
    // for a needless second build to show up in the sum.
    for (int look = 0; look < 5; ++look) {
        // The interval is asked for before each look because it may differ between looks. The
        // caller's clock is moved, so time runs on from one call to the next and nothing really
        // sleeps.
        now += watcher.nextPoll();
        builds += watcher.poll(now);
    }
    return builds;
}

TEST(ServeWatch, InputsAreExactlyWhatTheBuildReads) {
    const std::optional<Config> c = configFromText(siteConfig);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->PostsDir, "posts/");
    // The order counts, since whole vectors are compared: configuration, templates, each post's
    // thumb and md, then raw entries. The flag marks a raw entry, and style.css carries it
    // although it is a file.
    const std::vector<BuildInput> expected = {{"sitro-input/sitro.json"},  {"sitro-input/page.html"},
                                         {"sitro-input/thumb.html"},  {"sitro-input/posts/a.thumb.md"},
                                         {"sitro-input/posts/a.md"},  {"sitro-input/style.css", true},
                                         {"sitro-input/images", true}};
    EXPECT_EQ(siteInputs(*c), expected);
    EXPECT_FALSE(configFromText("{\"posts\": ["));
}

TEST(ServeWatch, RawFoldersAreLookedIntoButNeverTheOutputFolder) {
    ScratchSite site;
    writeSite(site);
    site.write("public/index.html", "old");
    // A link's target is resolved from the folder holding the link: "../images" leads back to
    // sitro-input/images itself, and "../../public" to the output folder. Following the first
    // would never end; following the second would make the build's own output an input.
    fs::create_directory_symlink("../images", "sitro-input/images/loop");
    fs::create_directory_symlink("../../public", "sitro-input/images/out");
    const InputStates states = lookAt(
        {{"sitro-input/images", true}, {"sitro-input/missing.md"}, {"public", true}, {"sitro-input/posts"}}, "public");
    std::vector<std::string> paths;
    for (const auto& [path, state] : states) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    // "loop" appears as an entry but nothing below it does, while "out" and the directly listed
    // "public" are absent. A missing file keeps an entry, so that its later creation can be told
    // from its absence. "sitro-input/posts" lacks the raw flag and stands alone.
    const std::vector<std::string> expected = {
        "sitro-input/images",      "sitro-input/images/deeper", "sitro-input/images/deeper/y.png",
        "sitro-input/images/loop", "sitro-input/images/x.png",  "sitro-input/missing.md",
        "sitro-input/posts"};
    EXPECT_EQ(paths, expected) << "only a raw folder is looked into";
    EXPECT_FALSE(states.at("sitro-input/missing.md").exists);
}

TEST(ServeWatch, EachKindOfChangeGivesOneBuild) {
    ScratchSite site;
    writeSite(site);
    InputWatcher watcher;
    Clock::time_point now{};
    // The watcher must be at rest before the table starts, or a leftover build would be counted
    // for the first change.
    ASSERT_EQ(buildsAfter(watcher, now), 0) << "nothing changed yet";

    // The rows run in order on one site and one watcher, so each starts from what the one before
    // left behind: "re-create" needs the preceding "delete", and the second save needs content
    // other than "# B".
    const struct {
        const char* what;
        void (*change)(const ScratchSite&);
    } changes[] = {
        {"save by rename", [](const ScratchSite& s) { s.saveByRename("sitro-input/posts/a.md", "# B"); }},
        {"second save by rename", [](const ScratchSite& s) { s.saveByRename("sitro-input/posts/a.md", "# C"); }},
        {"write in place", [](const ScratchSite& s) { s.write("sitro-input/page.html", "<body>changed</body>"); }},
        {"delete", [](const ScratchSite&) { fs::remove("sitro-input/posts/a.thumb.md"); }},
        {"re-create", [](const ScratchSite& s) { s.write("sitro-input/posts/a.thumb.md", "A again"); }},
        {"new file in a raw folder", [](const ScratchSite& s) { s.write("sitro-input/images/deeper/z.png", "z"); }},
        {"change deep in a raw folder", [](const ScratchSite& s) { s.saveByRename("sitro-input/images/x.png", "xx"); }},
        {"burst of saves",
         [](const ScratchSite& s) {
             // Three inputs change before the next look, and the expected count is still one
             // build, not three.
             s.saveByRename("sitro-input/posts/a.md", "# D");
             s.saveByRename("sitro-input/style.css", "p { color: red }");
             s.write("sitro-input/thumb.html", "<div>[sitro-index-post-template]</div>");
         }},
    };
    for (const auto& c : changes) {
        c.change(site);
        EXPECT_EQ(buildsAfter(watcher, now), 1) << c.what;
    }
}

TEST(ServeWatch, ConfigurationChangesRenewTheWatchedSet) {
    ScratchSite site;
    writeSite(site);
    InputWatcher watcher;
    Clock::time_point now{};
    // A file no post names yet is no input.
    site.write("sitro-input/posts/b.md", "# B");
    EXPECT_EQ(buildsAfter(watcher, now), 0);

    // Two things change at once: a second post is listed and copyRaw is gone. The new post's
    // b.thumb.md is never written, so a listed file that does not exist must not cause further
    // builds.
    site.saveByRename("sitro-input/sitro.json",
                      R"({"postsDir": "posts", "indexTemplate": "page.html", "postThumbTemplate": "thumb.html",
                          "posts": [{"thumb": "a.thumb.md", "md": "a.md"}, {"thumb": "b.thumb.md", "md": "b.md"}]})");
    EXPECT_EQ(buildsAfter(watcher, now), 1);
    ASSERT_EQ(watcher.config().Posts.size(), 2u);
    site.saveByRename("sitro-input/posts/b.md", "# B2");
    EXPECT_EQ(buildsAfter(watcher, now), 1) << "the new post is watched";
    site.write("sitro-input/style.css", "p { color: blue }");
    EXPECT_EQ(buildsAfter(watcher, now), 0) << "a raw entry no longer listed is not watched";

    // A configuration that does not decode still builds once (the build
    // reports it); the files of the last good one stay watched.
    site.saveByRename("sitro-input/sitro.json", "{\"posts\": [");
    EXPECT_EQ(buildsAfter(watcher, now), 1);
    // b.md is known only from the configuration before the broken one, so a build here shows that
    // the failed decode did not clear the watched set.
    site.saveByRename("sitro-input/posts/b.md", "# B3");
    EXPECT_EQ(buildsAfter(watcher, now), 1);
}

TEST(ServeWatch, InputsThatNeverHoldStillAreBuiltAnyway) {
    ScratchSite site;
    writeSite(site);
    InputWatcher watcher;
    Clock::time_point now{};
    int builds = 0, polls = 0;
    // The limit of 1000 looks turns a watcher that waits for ever into a failed test instead of a
    // hang.
    for (; builds == 0 && polls < 1000; ++polls) {
        // The text grows by one character per look ("# A", "# A!", "# A!!"), so a change shows in
        // the size even if two writes get the same timestamp.
        site.write("sitro-input/posts/a.md", "# A" + std::string(polls, '!'));  // a new size each time
        now += watcher.nextPoll();
        builds += watcher.poll(now);
    }
    EXPECT_EQ(builds, 1);
    // The clock began at zero, so the difference is the whole time waited: up to one idle interval
    // until the first change is noticed, then at most maxSettle.
    EXPECT_LE(now - Clock::time_point{}, InputWatcher::maxSettle + InputWatcher::idleInterval);
}

TEST(ServeWatch, FoldersThatHoldInputsAreWhereEventsAreAwaited) {
    ScratchSite site;
    writeSite(site);
    InputWatcher watcher;
    // Folders inside a raw folder are listed as well, because a file created there is a new input.
    // Each folder comes once, in sorted order, however many inputs it holds.
    const std::vector<std::string> expected = {"sitro-input", "sitro-input/images", "sitro-input/images/deeper",
                                               "sitro-input/posts"};
    EXPECT_EQ(watcher.folders(), expected);
}

TEST(ServeWatch, ARenameIntoAWatchedFolderWakesTheLoop) {
    ScratchSite site;
    writeSite(site);
    FolderNotifier notifier;
    if (!notifier.active()) GTEST_SKIP() << "no folder events on this system";
    notifier.watch({"sitro-input/posts"});
    using Woken = FolderNotifier::Woken;
    const std::chrono::milliseconds none{0};
    // A wait of zero only collects events that are already there, which keeps the test free of
    // real delays.
    EXPECT_EQ(notifier.wait(none), Woken::TimePassed);
    site.saveByRename("sitro-input/posts/a.md", "# B");
    FolderNotifier::Named named;
    EXPECT_EQ(notifier.wait(none, &named), Woken::FolderEvent);
    EXPECT_FALSE(named.unnamed);
    // Saving by rename also creates a.md.swp in the same folder, so other paths may be named too;
    // the test searches for a.md and does not compare the whole list.
    EXPECT_NE(std::find(named.paths.begin(), named.paths.end(), "sitro-input/posts/a.md"), named.paths.end())
        << "the event names the file saved";
    EXPECT_EQ(notifier.wait(none), Woken::TimePassed) << "the events were taken";
    site.write("sitro-input/style.css", "p { margin: 0 }");
    EXPECT_EQ(notifier.wait(none), Woken::TimePassed) << "an unwatched folder";
    notifier.stop();
    // The stop comes before the wait and must still end it at once; if it were forgotten, the test
    // would sit here for an hour.
    EXPECT_EQ(notifier.wait(std::chrono::hours(1)), Woken::Stopped);
}

TEST(ServeWatch, ANamedFileIsJudgedAloneAndEverythingElseByAWholeLook) {
    ScratchSite site;
    writeSite(site);
    InputWatcher watcher;
    // pollNamed has three answers: true when a build is due, false when nothing relevant changed,
    // and nullopt when the named paths cannot be judged alone and a whole look is needed.
    EXPECT_EQ(watcher.pollNamed({"sitro-input/posts/a.md"}), false) << "nothing changed";
    site.saveByRename("sitro-input/posts/a.md", "# B");
    EXPECT_EQ(watcher.pollNamed({"sitro-input/posts/.a.md.tmp", "sitro-input/posts/a.md"}), true)
        << "a changed input is due at once, and an editor's temporary file is no input";
    EXPECT_EQ(watcher.takeChanges(), "sitro-input/posts/a.md changed");
    EXPECT_EQ(watcher.pollNamed({"sitro-input/posts/a.md"}), false) << "already seen";
    std::filesystem::remove("sitro-input/posts/a.thumb.md");
    EXPECT_EQ(watcher.pollNamed({"sitro-input/posts/a.thumb.md"}), true) << "a removal";
    // The configuration can alter the watched set, and raw entries may be folders with contents of
    // their own. One such path is enough to give nullopt, even beside a.md, which could have been
    // judged alone.
    for (const char* path : {"sitro-input/sitro.json", "sitro-input/images", "sitro-input/images/deeper/z.png",
                             "sitro-input/style.css"})
        EXPECT_EQ(watcher.pollNamed({"sitro-input/posts/a.md", path}), std::nullopt) << path;
    Clock::time_point now{};
    // pollNamed must have recorded the new states of a.md and a.thumb.md; otherwise this look
    // would find them changed again and build twice.
    EXPECT_EQ(buildsAfter(watcher, now), 0) << "a whole look after them sees what they saw";
}

}  // namespace
