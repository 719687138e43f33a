// Faults met by whole runs of the generator: each leaves the pages of the
// last good build in place, is reported with its own failure record, and ends
// the run with status 1, never with a hang, a crash or a lost page.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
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

// The status lines of the good site's pages, and the line before the copies.
const std::string everyPage = "public/index.html\npublic/first.html\npublic/second.html\ncopying raw:\n";

// The names in public/ that a writer uses while a page is not yet complete.
std::vector<std::string> temporaries(const SiteDir& site) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(site.root / "public"))
        if (entry.path().filename().string().starts_with(".sitro-")) found.push_back(entry.path().string());
    return found;
}

// cp names a failed write of a copy in one of two ways, depending on how it
// copied: "error writing 'public/x'" or "error copying 'sitro-input/x' to
// 'public/x'"; both become "'public/x'".
std::vector<std::string> cpWording(std::vector<std::string> messages) {
    for (std::string& message : messages) {
        const size_t start = message.find("cp: error ");
        if (start == std::string::npos) continue;
        const size_t rest = start + 10;
        const std::string_view after = std::string_view(message).substr(rest);
        size_t end = after.starts_with("writing ") ? rest + 8 : std::string::npos;
        if (after.starts_with("copying '")) {
            const size_t to = message.find("' to ", rest + 9);
            end = to == std::string::npos ? to : to + 5;
        }
        if (end != std::string::npos) message.erase(start + 4, end - start - 4);
    }
    return messages;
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
        {"symbolic links to files outside at the names of a page and of a copy",
         [](const SiteDir& site) {
             site.write("outside.txt", "not part of the site");
             fs::remove(site.root / "public/first.html");
             fs::create_symlink("../outside.txt", site.root / "public/first.html");
             fs::remove(site.root / "public/style.css");
             fs::create_symlink("../outside.txt", site.root / "public/style.css");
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
             EXPECT_FALSE(fs::is_symlink(site.root / "public/style.css"));
             EXPECT_EQ(site.read("public/style.css"), "body {}\n");
         }},
        {"a symbolic link to a folder outside where a copy puts a folder",
         [](const SiteDir& site) {
             site.writeInput("assets/img/logo.svg", "<svg/>");
             site.writeInput("assets/site.css", "p {}");
             writeConfig(site, twoPosts, R"(["style.css", "assets"])");
             site.write("outside/kept.txt", "outside");
             site.write("public/assets/kept.txt", "from an earlier copy");
             fs::create_symlink("../../outside", site.root / "public/assets/img");
         },
         everyPage + "sitro-input/style.css --> to --> public/\n"
                     "sitro-input/assets --> to --> public/\n"
                     "sitro-input/assets --> to --> public/\n",
         {"copy sitro-input/assets: public/assets/img is a symbolic link"},
         pages,
         1,
         {},
         [](const SiteDir& site) {
             EXPECT_EQ(site.read("public/assets/site.css"), "p {}");  // what the link does not stand for is copied
             EXPECT_EQ(site.read("public/assets/kept.txt"), "from an earlier copy");  // folders are merged
             std::vector<std::string> outside;
             for (const auto& entry : fs::directory_iterator(site.root / "outside"))
                 outside.push_back(entry.path().filename().string());
             EXPECT_EQ(outside, std::vector<std::string>{"kept.txt"});
         }},
        {"a symbolic link to a folder outside on a page's path",
         [](const SiteDir& site) {
             site.writeInput("posts/sub/first.md", "# Deeper\n");
             writeConfig(site, R"([{"thumb": "first.thumb.md", "md": "sub/first.md"},
                                   {"thumb": "second.thumb.md", "md": "second.md"}])",
                         R"(["style.css"])");
             fs::create_directory(site.root / "outside");
             fs::create_symlink("../outside", site.root / "public/sub");
         },
         "public/index.html\n"
         "public/sub/first.html\n"
         "public/second.html\n"
         "copying raw:\n"
         "sitro-input/style.css --> to --> public/\n",
         {"write public/sub/first.html: public/sub is a symbolic link"},
         {"public/first.html", "public/second.html"},
         1,
         {},
         [](const SiteDir& site) { EXPECT_TRUE(fs::is_empty(site.root / "outside")); }},
        {"a copy cut short by the file-size limit",
         [](const SiteDir& site) { site.writeInput("style.css", std::string(300000, 'x')); },
         everyPage + "sitro-input/style.css --> to --> public/\n"
                     "sitro-input/style.css --> to --> public/\n",
         {"exit status 1: cp: 'public/style.css': File too large"},
         pages,
         1,
         {.fileSize = 100000, .environment = {"LC_ALL=C"}},
         [](const SiteDir& site) { EXPECT_EQ(site.read("public/style.css"), "body {}\n"); }},
        {"a full disk as standard output",
         [](const SiteDir&) {},
         "",
         {"write standard output: no space left on device"},
         pages,
         1,
         {.output = "/dev/full"}},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The address and thread sanitizers need more address space than the
    // limit leaves.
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
    // A post's HTML goes from the converter straight into its page, and the
    // page from its template: a large post needs little more memory than its
    // Markdown.
    cases.push_back({"a 100 MB post under a memory limit of 400 MB",
                     [](const SiteDir& site) {
                         std::string post = "# Two\n\n";
                         while (post.size() < 100'000'000)
                             post += "Some *words*, `code` and [a link](/x) & more words to the line.\n\n";
                         site.writeInput("posts/second.md", post);
                     },
                     everyPage + "sitro-input/style.css --> to --> public/\n",
                     {},
                     {"public/index.html", "public/first.html"},
                     0,
                     {.memory = rlim_t(400) << 20},
                     [](const SiteDir& site) {
                         EXPECT_GT(fs::file_size(site.root / "public/second.html"), 100'000'000u);
                         std::ifstream page(site.root / "public/second.html");
                         std::string start(50, '\0');
                         page.read(start.data(), 50);
                         EXPECT_EQ(start, "<title>Two - T</title>\n<h1>Two</h1>\n\n<p>Some <em>w");
                     }});
#endif
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SiteDir site;
        buildGoodSite(site);
        std::map<std::string, std::string> good;
        for (const std::string& page : pages) good[page] = site.read(page);
        c.fault(site);
        const RunResult result = site.run(c.options);
        const size_t dumpEnd = result.out.find("]}\n");
        EXPECT_EQ(dumpEnd == std::string::npos ? result.out : result.out.substr(dumpEnd + 3), c.console);
        EXPECT_EQ(cpWording(failureMessages(result.err)), c.messages);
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

using Files = std::map<std::string, std::string>;

// Builds from the input folders inputs[0] and inputs[1] in turn, killing
// each build at a random moment of the time a whole build takes; after every
// kill each file that read finds must be whole, as one of the two builds
// made it (a killed writer's unfinished ".sitro-" file apart). The last
// build, not killed, must leave exactly its own files.
void killBuildsAtRandom(const SiteDir& site, const std::string (&inputs)[2], size_t fileCount, int rounds,
                        const std::function<Files()>& read) {
    Files expected[2];
    for (int version : {1, 0}) {
        useInput(site, inputs[version]);
        ASSERT_EQ(site.run().exitStatus, 0);
        expected[version] = read();
        ASSERT_EQ(expected[version].size(), fileCount);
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
    for (int round = 0; round < rounds; ++round) {
        version = 1 - version;
        useInput(site, inputs[version]);
        const pid_t build = startQuietly(site);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(build, SIGKILL);
        waitpid(build, nullptr, 0);
        for (const auto& [name, content] : read()) {
            if (name.starts_with(".sitro-")) continue;
            ASSERT_TRUE(expected[0].contains(name)) << "round " << round << ": stray file " << name;
            ASSERT_TRUE(content == expected[0].at(name) || content == expected[1].at(name))
                << "round " << round << ": " << name << " is neither the old file nor the new one";
        }
    }
    const RunResult last = site.run();
    EXPECT_EQ(last.err, "");
    const Files left = read();
    EXPECT_TRUE(left == expected[version]) << left.size() << " files left";
    EXPECT_EQ(temporaries(site), std::vector<std::string>{});
}

// A build killed at any moment leaves every page whole: the bytes of the
// build before it or those of its own. The next build clears away what the
// killed one left half-done.
TEST(Faults, KilledBuildsLeaveEveryPageWhole) {
    constexpr int postCount = 300;
    SiteDir site;
    const std::string inputs[2] = {"v0", "v1"};
    for (const std::string& version : inputs) writeManyPosts(site, version, postCount, version);
    killBuildsAtRandom(site, inputs, postCount + 1, 15, [&] { return readPages(site); });
}

}  // namespace

namespace {

// The files below folder, by path relative to it, with their bytes; what a
// killed copy left in its staging folder apart.
Files readTree(const fs::path& folder) {
    Files found;
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path().filename().string().starts_with(".sitro-")) {
            entry.disable_recursion_pending();
            continue;
        }
        if (!entry->is_regular_file()) continue;
        std::ifstream in(entry->path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        found[fs::relative(entry->path(), folder).string()] = content.str();
    }
    return found;
}

// Raw entries of some size, so that a kill often lands inside a copy: a
// large file, and a folder of many small ones; every byte tells the version.
void writeRawInput(const SiteDir& site, const std::string& folder, const std::string& version) {
    site.write(folder + "/sitro.json", R"({"indexTemplate": "page.html", "postThumbTemplate": "page.html", )"
                                       R"("copyRaw": ["large.bin", "many"]})");
    site.write(folder + "/page.html", version);
    site.write(folder + "/large.bin", std::string(32 << 20, version[1]));
    for (int i = 0; i < 400; ++i)
        site.write(folder + "/many/" + std::to_string(i % 10) + "/" + std::to_string(i) + ".txt",
                   version + " file " + std::to_string(i) + std::string(1000, version[1]));
}

// A build killed while it copies leaves every copied file whole, the old
// copy or the new one; the next build clears away what the killed one left.
TEST(Faults, KilledCopiesLeaveEveryFileWhole) {
    SiteDir site;
    const std::string inputs[2] = {"v0", "v1"};
    for (const std::string& version : inputs) writeRawInput(site, version, version);
    killBuildsAtRandom(site, inputs, 402, 12, [&] { return readTree(site.root / "public"); });
}

// How a test can get a small file system of its own: the command that starts
// a shell in a mount namespace of its own (a user namespace too when the
// tests do not run as root), or nothing where none can be made. A chroot's
// root is no mount point, so root there keeps the mounts' propagation as it
// is (the script unmounts what it mounted before it leaves, and an unmount
// reaches every copy of the mount); an ordinary user cannot make a user
// namespace inside a chroot at all.
std::optional<std::string> mountNamespace() {
    const std::vector<std::string> candidates =
        geteuid() == 0 ? std::vector<std::string>{"unshare --mount", "unshare --mount --propagation unchanged"}
                       : std::vector<std::string>{"unshare --map-root-user --mount"};
    for (const std::string& command : candidates)
        if (std::system((command + " -- true >/dev/null 2>&1").c_str()) == 0) return command;
    return std::nullopt;
}

// A copy that meets a full file system changes nothing: the old copy stays,
// and nothing of the new one is left. The small file system is a tmpfs
// mounted over public/ in a mount namespace of the run's own, where the good
// build, the failing one and a copy of what they left in public/ are made.
// Where no namespace can be made, the file-size limit stands in for the full
// disk: cp's write is cut off all the same, with another reason.
TEST(Faults, AFullFileSystemKeepsTheOldCopy) {
    SiteDir site;
    writeConfig(site, "[]", R"(["large.bin"])");
    site.writeInput("page.html", "[sitro-content]");
    site.writeInput("thumb.html", "");
    site.writeInput("large.bin", std::string(100000, 'o'));
    site.write("larger.bin", std::string(250000, 'n'));
    fs::create_directories(site.root / "public");
    fs::create_directories(site.root / "after");
    const std::optional<std::string> unshare = mountNamespace();
    // The limit counts blocks of 512 bytes: room for the old copy, not the new one.
    const std::string failing = unshare ? "\"$1\"" : "(ulimit -f 390 && exec \"$1\")";
    const std::string script = std::string(unshare ? "mount -t tmpfs -o size=320k sitro-test public || exit 125\n" : "") +
                               "\"$1\" >/dev/null 2>&1 || exit 126\n"
                               "cp larger.bin sitro-input/large.bin\n" +
                               failing + "; status=$?\n"
                               "cp -a public/. after/\n" +
                               (unshare ? "umount public\n" : "") + "exit $status\n";
    const std::string shell = unshare ? "exec " + *unshare + " -- sh -c \"$1\" sh \"$2\"" : "sh -c \"$1\" sh \"$2\"";
    const RunOptions options{.command = {"/bin/sh", "-c", shell, "sh", script, SITRO_EXE}, .environment = {"LC_ALL=C"}};
    const RunResult result = site.run(options);
    ASSERT_NE(result.exitStatus, 125) << "no small file system could be mounted: " << result.err;
    ASSERT_NE(result.exitStatus, 126) << "the good build failed";
    EXPECT_EQ(result.exitStatus, 1);
    const std::string reason = unshare ? "No space left on device" : "File too large";
    EXPECT_EQ(cpWording(failureMessages(result.err)),
              std::vector<std::string>{"exit status 1: cp: 'public/large.bin': " + reason});
    EXPECT_TRUE(
        result.out.ends_with("copying raw:\n"
                             "sitro-input/large.bin --> to --> public/\n"
                             "sitro-input/large.bin --> to --> public/\n"))
        << result.out;
    EXPECT_TRUE(site.read("after/large.bin") == std::string(100000, 'o'));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(site.root / "after")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"index.html", "large.bin"}));
}

}  // namespace
