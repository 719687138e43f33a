// The sitro-md program: arguments, standard input, and the exit status and
// message of every failure, run as a user runs it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// Runs `sh -c "sitro-md ARGS"` in a fresh folder holding a.md ("*a*") and
// b.md ("b"), with `input` on standard input; with `merged`, both output
// streams go to `out`, in the order they were written.
ProgramRun runSitroMd(const std::string& args, const std::string& input, bool merged = false) {
    fs::path dir = fs::temp_directory_path() / ("sitro-md-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a.md") << "*a*";
    std::ofstream(dir / "b.md") << "b";
    std::ofstream(dir / "in") << input;
    std::string command =
        "cd '" + dir.string() + "' && '" SITRO_MD_EXE "' " + args + (merged ? " <in >out 2>&1" : " <in 2>err");
    if (!merged && args.find('>') == std::string::npos) command += " >out";
    int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(dir / "out"), readText(dir / "err")};
    fs::remove_all(dir);
    return run;
}

TEST(SitroMd, ArgumentsStandardInputAndExitStatus) {
    struct Case {
        const char* args;
        int status;
        // Exactly, or the start of it when it ends in "Usage: sitro-md".
        std::string_view out;
        std::string_view err;
    };
    const Case cases[] = {
        {"", 0, "<p>in</p>\n", ""},
        {"a.md b.md", 0, "<p><em>a</em></p>\n<p>b</p>\n", ""},
        {"b.md - a.md", 0, "<p>b</p>\n<p>in</p>\n<p><em>a</em></p>\n", ""},
        {"-- -h", 1, "", "sitro-md: -h: No such file or directory\n"},
        {"missing.md b.md", 1, "<p>b</p>\n", "sitro-md: missing.md: No such file or directory\n"},
        {"-x a.md", 2, "", "sitro-md: unknown option '-x'\nTry 'sitro-md --help'.\n"},
        {"--nope", 2, "", "sitro-md: unknown option '--nope'\nTry 'sitro-md --help'.\n"},
        {"a.md --help", 0, "Usage: sitro-md", ""},
        {"a.md >/dev/full", 1, "", "sitro-md: standard output: No space left on device\n"},
        {"a.md >&-", 1, "", "sitro-md: standard output: Bad file descriptor\n"},
        {"--help >/dev/full", 1, "", "sitro-md: standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ProgramRun run = runSitroMd(c.args, "in");
        EXPECT_EQ(run.status, c.status);
        auto matches = [](std::string_view got, std::string_view expected) {
            return expected.ends_with("Usage: sitro-md") ? got.starts_with(expected) : got == expected;
        };
        EXPECT_TRUE(matches(run.out, c.out)) << run.out;
        EXPECT_TRUE(matches(run.err, c.err)) << run.err;
    }
}

// Fragments are written together, yet a message about a file stands after
// the fragments of the files before it.
TEST(SitroMd, MessagesStayInOrderAmongTheFragments) {
    ProgramRun run = runSitroMd("a.md missing.md b.md", "", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "<p><em>a</em></p>\nsitro-md: missing.md: No such file or directory\n<p>b</p>\n");
}

// A fragment far longer than the output buffer arrives whole and in order.
TEST(SitroMd, LongFragmentIsWrittenWhole) {
    std::string input, html = "<p>";
    for (int i = 0; i < 20000; ++i) {
        input += "line " + std::to_string(i) + " & more\n";
        html += "line " + std::to_string(i) + " &amp; more\n";
    }
    html.back() = '<';
    html += "/p>\n";
    ProgramRun run = runSitroMd("", input);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == html);
}

}  // namespace
