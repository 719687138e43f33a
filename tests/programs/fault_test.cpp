// Faults met by whole runs of the generator: each leaves the pages of the
// last good build in place, is reported with its own failure record, and ends
// the run with status 1, never with a hang, a crash or a lost page.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "support.h"

namespace {

using namespace site_test;

void writeConfig(const SiteDir& site, const std::string& posts, const std::string& copyRaw) {
    site.writeInput("sitro.json", R"({"title": "T", "postsDir": "posts", "indexTemplate": "page.html",
      "postThumbTemplate": "thumb.html", "posts": )" +
                                      posts + R"(, "copyRaw": )" + copyRaw + "}");
}

const std::string twoPosts = R"([{"thumb": "first.thumb.md", "md": "first.md"},
                                 {"thumb": "second.thumb.md", "md": "second.md"}])";

// A small site, built once without a failure.
void buildGoodSite(const SiteDir& site) {
    writeConfig(site, twoPosts, R"(["style.css"])");
    site.writeInput("page.html", "<title>[sitro-title]</title>\n[sitro-content]");
    site.writeInput("thumb.html", "[sitro-index-post-template]");
    site.writeInput("posts/first.thumb.md", "First");
    site.writeInput("posts/first.md", "# One\n");
    site.writeInput("posts/second.thumb.md", "Second");
    site.writeInput("posts/second.md", "# Two\n");
    site.writeInput("style.css", "body {}\n");
    ASSERT_EQ(site.run().exitStatus, 0);
}

const std::vector<std::string> pages = {"public/index.html", "public/first.html", "public/second.html"};

// The names in public/ that a writer uses while a page is not yet complete.
std::vector<std::string> temporaries(const SiteDir& site) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(site.root / "public"))
        if (entry.path().filename().string().starts_with(".sitro-")) found.push_back(entry.path().string());
    return found;
}

struct FaultCase {
    const char* name;
    std::function<void(const SiteDir&)> fault;  // applied to the good site
    std::string console;                        // standard output after the configuration dump
    std::vector<std::string> messages;
    std::vector<std::string> kept;  // pages that keep the good build's bytes
    int exitStatus = 1;
    RunOptions options{};
    std::function<void(const SiteDir&)> alsoCheck = [](const SiteDir&) {};
};

TEST(Faults, EachIsReportedAndLeavesTheGoodPagesInPlace) {
    const std::string nul("\0", 1);
    std::vector<FaultCase> cases = {
        {"a post that is a pipe no one writes to",
         [](const SiteDir& site) {
             fs::remove(site.root / "sitro-input/posts/first.md");
             ASSERT_EQ(mkfifo((site.root / "sitro-input/posts/first.md").c_str(), 0644), 0);
         },
         "public/index.html\n"
         "sitro-input/posts/first.md\n"
         "public/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/style.css --> to --> public/\n",
         {"read sitro-input/posts/first.md: not a regular file"},
         {"public/first.html"}},
        {"a page template that is an endless device",
         [](const SiteDir& site) {
             fs::remove(site.root / "sitro-input/page.html");
             fs::create_symlink("/dev/zero", site.root / "sitro-input/page.html");
         },
         "sitro-input/page.html\n"
         "public/index.html\n"
         "public/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/style.css --> to --> public/\n",
         {"read sitro-input/page.html: not a regular file"},
         pages},
        {"a missing thumbnail template keeps the index page only",
         [](const SiteDir& site) { fs::remove(site.root / "sitro-input/thumb.html"); },
         "sitro-input/thumb.html\n"
         "public/index.html\n"
         "public/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/style.css --> to --> public/\n",
         {"open sitro-input/thumb.html: no such file or directory"},
         {"public/index.html"}},
        {"a thumbnail that is a folder",
         [](const SiteDir& site) {
             fs::remove(site.root / "sitro-input/posts/second.thumb.md");
             fs::create_directory(site.root / "sitro-input/posts/second.thumb.md");
         },
         "sitro-input/posts/second.thumb.md\n"
         "public/index.html\n"
         "public/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/style.css --> to --> public/\n",
         {"read sitro-input/posts/second.thumb.md: is a directory"},
         {"public/index.html"}},
        {"a page too large for the file-size limit",
         [](const SiteDir& site) { site.writeInput("posts/first.md", "# One\n\n" + std::string(4000, 'x')); },
         "public/index.html\n"
         "public/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/style.css --> to --> public/\n",
         {"write public/first.html: file too large"},
         {"public/first.html"},
         1,
         {.fileSize = 2000}},
        {"copies that would publish the input folder",
         [](const SiteDir& site) {
             writeConfig(site, twoPosts, R"(["", 0, null, {}, "/", ".", "./", "..", "posts/..", "style.css"])");
         },
         "public/index.html\n"
         "public/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/ --> to --> public/\n"
         "sitro-input/ --> to --> public/\n"
         "sitro-input/ --> to --> public/\n"
         "sitro-input/ --> to --> public/\n"
         "sitro-input// --> to --> public/\n"
         "sitro-input/. --> to --> public/\n"
         "sitro-input/./ --> to --> public/\n"
         "sitro-input/.. --> to --> public/\n"
         "sitro-input/posts/.. --> to --> public/\n"
         "sitro-input/style.css --> to --> public/\n",
         {"copy sitro-input/: would publish the input folder", "copy sitro-input/: would publish the input folder",
          "copy sitro-input/: would publish the input folder", "copy sitro-input/: would publish the input folder",
          "copy sitro-input//: would publish the input folder", "copy sitro-input/.: would publish the input folder",
          "copy sitro-input/./: would publish the input folder", "copy sitro-input/..: would publish the input folder",
          "copy sitro-input/posts/..: would publish the input folder"},
         {},
         1,
         {},
         [](const SiteDir& site) {
             EXPECT_FALSE(site.exists("public/sitro-input"));
             EXPECT_FALSE(site.exists("public/sitro.json"));
             EXPECT_FALSE(site.exists("public/posts"));
         }},
        {"names holding a NUL byte",
         [nul](const SiteDir& site) {
             site.writeInput("posts/fir", "# Cut\n");
             writeConfig(site, R"([{"thumb": "first.thumb.md", "md": "first.md"},
                                   {"thumb": "second.thumb.md", "md": "fir\u0000st.md"}])",
                         R"(["style\u0000.css"])");
         },
         "public/index.html\n"
         "public/first.html\n"
         "sitro-input/posts/fir" +
             nul +
             "st.md\n"
             "public/fir" +
             nul +
             "st.html\n"
             "copying raw:\n"
             "sitro-input/style" +
             nul +
             ".css --> to --> public/\n"
             "sitro-input/style" +
             nul + ".css --> to --> public/\n",
         {"open sitro-input/posts/fir" + nul + "st.md: the name holds a NUL byte",
          "copy sitro-input/style" + nul + ".css: the name holds a NUL byte"},
         {},
         1,
         {},
         [](const SiteDir& site) {
             EXPECT_FALSE(site.exists("public/fir"));
             EXPECT_FALSE(site.exists("public/fir.html"));
             EXPECT_FALSE(site.exists("public/style"));
         }},
        {"a symbolic link that an earlier copy left in public/",
         [](const SiteDir& site) {
             site.write("outside.txt", "not part of the site");
             fs::remove(site.root / "public/first.html");
             fs::create_symlink("../outside.txt", site.root / "public/first.html");
         },
         "public/index.html\n"
         "public/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/style.css --> to --> public/\n",
         {},
         pages,
         0,
         {},
         [](const SiteDir& site) {
             EXPECT_EQ(site.read("outside.txt"), "not part of the site");
             EXPECT_FALSE(fs::is_symlink(site.root / "public/first.html"));
         }},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer needs more address space than the limit leaves.
    cases.push_back({"a post larger than memory",
                     [](const SiteDir& site) {
                         fs::resize_file(site.root / "sitro-input/posts/second.md", std::uintmax_t(1) << 32);
                     },
                     "public/index.html\n"
                     "public/first.html\n"
                     "sitro-input/posts/second.md\n"
                     "public/second.html\n"
                     "copying raw:\n"
                     "sitro-input/style.css --> to --> public/\n",
                     {"read sitro-input/posts/second.md: cannot allocate memory"},
                     {"public/second.html"},
                     1,
                     {.memory = rlim_t(1) << 30}});
#endif
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SiteDir site;
        buildGoodSite(site);
        std::map<std::string, std::string> good;
        for (const std::string& page : pages) good[page] = site.read(page);
        c.fault(site);
        const RunResult result = site.run(c.options);
        EXPECT_EQ(result.out.substr(result.out.find("]}\n") + 3), c.console);
        EXPECT_EQ(failureMessages(result.err), c.messages);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        for (const std::string& page : c.kept) EXPECT_EQ(site.read(page), good[page]) << page;
        EXPECT_EQ(temporaries(site), std::vector<std::string>{});
        c.alsoCheck(site);
    }
}

TEST(Faults, CommandLine) {
    const std::string usage =
        "Usage: sitro [--help | --version]\n"
        "Builds the site described by sitro-input/sitro.json into public/, in the current folder.\n"
        "  -h, --help  print this help and build nothing\n"
        "  --version   print the version and build nothing\n";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int exitStatus;
    };
    const Case cases[] = {
        {{"-h"}, usage, "", 0},
        {{"--help"}, usage, "", 0},
        {{"--version"}, banner, "", 0},
        {{"--hepl"}, "", "sitro: unexpected argument '--hepl'\n" + usage, 2},
        {{"build"}, "", "sitro: unexpected argument 'build'\n" + usage, 2},
        {{"--help", "now"}, "", "sitro: unexpected argument 'now'\n" + usage, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        SiteDir site;
        site.write("public/index.html", "hand-made");
        const RunResult result = site.run({.args = c.args});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(site.read("public/index.html"), "hand-made");
    }
}

// A second build waits for the first, then builds from the input as it is
// once its turn comes.
TEST(Faults, ABuildWaitsForTheOneBeforeItAndReadsTheNewerInput) {
    SiteDir site;
    buildGoodSite(site);
    const int folder = open((site.root / "public").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);  // as a build in progress holds it

    RunResult waiting;
    std::thread second([&] { waiting = site.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(site.read("public/first.html"), "<title>One - T</title>\n<h1>One</h1>\n\n");
    site.writeInput("posts/first.md", "# Newer\n");
    flock(folder, LOCK_UN);
    close(folder);
    second.join();

    EXPECT_EQ(waiting.out.substr(0, banner.size()), banner);
    EXPECT_EQ(waiting.err, "");
    EXPECT_EQ(site.read("public/first.html"), "<title>Newer - T</title>\n<h1>Newer</h1>\n\n");
}

// An input folder of count posts of some size, so that a kill often lands
// while a page is being written; every text carries the version.
void writeManyPosts(const SiteDir& site, const std::string& folder, int count, const std::string& version) {
    std::string posts = "[";
    for (int i = 0; i < count; ++i) {
        const std::string name = std::string("p").append(std::to_string(i));
        posts += std::string(i ? "," : "") + R"({"thumb": ")" + name + R"(.t.md", "md": ")" + name + R"(.md"})";
        site.write(folder + "/posts/" + name + ".t.md", version + " thumb " + name);
        std::string body = "# " + version + " " + name + "\n\n";
        for (int line = 0; line < 30; ++line) body += "*" + version + "* line " + std::to_string(line) + " of a post\n";
        site.write(folder + "/posts/" + name + ".md", body);
    }
    site.write(folder + "/sitro.json", R"({"title": ")" + version +
                                           R"(", "postsDir": "posts", "indexTemplate": )"
                                           R"("page.html", "postThumbTemplate": "thumb.html", "posts": )" +
                                           posts + "]}");
    site.write(folder + "/page.html", "<title>[sitro-title]</title>\n[sitro-content]");
    site.write(folder + "/thumb.html", "[sitro-index-post-template]");
}

// Makes sitro-input/ the given folder, in one step.
void useInput(const SiteDir& site, const std::string& folder) {
    fs::create_symlink(folder, site.root / "sitro-input.next");
    fs::rename(site.root / "sitro-input.next", site.root / "sitro-input");
}

std::map<std::string, std::string> readPages(const SiteDir& site) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(site.root / "public"))
        found[entry.path().filename().string()] = site.read("public/" + entry.path().filename().string());
    return found;
}

pid_t startQuietly(const SiteDir& site) {
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO), dup2(devNull, STDOUT_FILENO), dup2(devNull, STDERR_FILENO);
        if (chdir(site.root.c_str()) == 0) execl(SITRO_EXE, SITRO_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// A build killed at any moment leaves every page whole: the bytes of the
// build before it or those of its own. The next build clears away what the
// killed one left half-done.
TEST(Faults, KilledBuildsLeaveEveryPageWhole) {
    constexpr int postCount = 300;
    SiteDir site;
    const std::string inputs[2] = {"v0", "v1"};
    std::map<std::string, std::string> expected[2];
    for (int version : {1, 0}) {
        writeManyPosts(site, inputs[version], postCount, inputs[version]);
        useInput(site, inputs[version]);
        ASSERT_EQ(site.run().exitStatus, 0);
        expected[version] = readPages(site);
        ASSERT_EQ(expected[version].size(), postCount + 1u);
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(site.run().exitStatus, 0);
    const long buildMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, buildMicroseconds);
    int version = 0;
    for (int round = 0; round < 15; ++round) {
        version = 1 - version;
        useInput(site, inputs[version]);
        const pid_t build = startQuietly(site);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(build, SIGKILL);
        waitpid(build, nullptr, 0);
        for (const auto& [name, content] : readPages(site)) {
            if (name.starts_with(".sitro-")) continue;  // a killed writer's unfinished file
            ASSERT_TRUE(expected[0].contains(name)) << "round " << round << ": stray file " << name;
            ASSERT_TRUE(content == expected[0].at(name) || content == expected[1].at(name))
                << "round " << round << ": " << name << " is neither the old page nor the new one";
        }
    }
    const RunResult last = site.run();
    EXPECT_EQ(last.err, "");
    const std::map<std::string, std::string> pagesLeft = readPages(site);
    std::vector<std::string> names, expectedNames;
    for (const auto& [name, content] : pagesLeft) {
        names.push_back(name);
        EXPECT_TRUE(expected[version].contains(name) && content == expected[version].at(name)) << name;
    }
    for (const auto& entry : expected[version]) expectedNames.push_back(entry.first);
    EXPECT_EQ(names, expectedNames);
}

}  // namespace
