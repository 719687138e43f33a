// Every program reads its command line by one convention: --help and
// --version answer on standard output with status 0, and a command line it
// cannot use is named on standard error with a pointer to --help, status 2,
// and nothing done.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace site_test {
namespace {

// Runs each executable in a fresh SiteDir and compares its exit status, standard output and
// standard error with what the convention prescribes. One test asks each program for help and
// version; the other walks a table of wrong command lines, partly generated from the program list
// and partly written by hand. Both take a snapshot of the folder after writing the inputs and
// before the run, then compare it with one taken afterwards, so a program that creates, removes or
// alters a file fails.
const std::vector<std::string> programs = {SITRO_EXE,    SITRO_MD_EXE,   SITRO_INIT_EXE,  SITRO_NEW_EXE,  SITRO_RM_EXE,
                                           SITRO_MV_EXE, SITRO_FEED_EXE, SITRO_CHECK_EXE, SITRO_SERVE_EXE};

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
std::string nameOf(const std::string& program) { return program.substr(program.rfind('/') + 1); }

// The folder's files and their contents, to see that nothing changed.
std::vector<std::pair<std::string, std::string>> contents(const SiteDir& site) {
    std::vector<std::pair<std::string, std::string>> files;
    // Folders are listed too, with an empty text, so a run that only creates an empty folder still
    // shows up as a change.
    for (const auto& entry : fs::recursive_directory_iterator(site.root))
        files.emplace_back(fs::relative(entry.path(), site.root).string(),
                           entry.is_regular_file() ? site.read(fs::relative(entry.path(), site.root)) : "");
    // Directory iteration has no specified order; unsorted, two equal folders could compare as
    // different.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(EveryProgram, HelpAndVersionAnswerForEveryProgram) {
    for (const std::string& program : programs) {
        // The std::string type matters: with const char*, the comparison with "--version" below
        // would compare addresses, not text.
        for (const std::string ask : {"-h", "--help", "--version"}) {
            SCOPED_TRACE(nameOf(program) + " " + ask);
            SiteDir site;
            site.writeInput("sitro.json", "{}");
            const auto before = contents(site);
            const RunResult result = site.run({.command = {program, ask}});
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(result.err, "");
            // The space or newline required after the name stops a program from passing with the
            // usage of another whose name merely begins the same way.
            if (ask == "--version")
                EXPECT_EQ(result.out, banner);
            else
                EXPECT_TRUE(result.out.starts_with("Usage: " + nameOf(program) + " ") ||
                            result.out.starts_with("Usage: " + nameOf(program) + "\n"))
                    << result.out;
            EXPECT_EQ(contents(site), before);
        }
    }
}

TEST(EveryProgram, AWrongCommandLineIsNamedAndDoesNothing) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string wrong;
    };
    std::vector<Case> cases;
    // The build keeps its own wording for a wrong command line.
    for (const std::string& program : programs)
        if (program != SITRO_EXE) {
            cases.push_back({program, {"--bogus"}, "unknown option '--bogus'"});
            // The value is attached with '=', so this checks that a flag refuses one instead of
            // ignoring it.
            cases.push_back({program, {"--help=me"}, "option '--help' takes no value"});
        }
    // The third member holds only the text between the "name: " prefix and the line that points to
    // --help; the loop adds both.
    const Case special[] = {
        {SITRO_MD_EXE, {"-x", "a.md"}, "unknown option '-x'"},
        {SITRO_INIT_EXE, {"a", "b"}, "give at most one folder"},
        {SITRO_INIT_EXE, {"--draft"}, "unknown option '--draft'"},
        {SITRO_NEW_EXE, {"a"}, "give a NAME and a \"Title\""},
        {SITRO_NEW_EXE, {"--last", "a", "T"}, "unknown option '--last'"},
        {SITRO_NEW_EXE, {"--first=yes", "a", "T"}, "option '--first' takes no value"},
        {SITRO_NEW_EXE, {"a", "T", "--date"}, "option '--date' needs a value"},
        {SITRO_RM_EXE, {}, "give the NAME of one post"},
        {SITRO_RM_EXE, {"a", "b"}, "give the NAME of one post"},
        {SITRO_MV_EXE, {"a"}, "give the OLD name of a post and its NEW name"},
        {SITRO_MV_EXE, {"--no-redirect=yes", "a", "b"}, "option '--no-redirect' takes no value"},
        {SITRO_FEED_EXE, {"--dates"}, "option '--dates' needs a value"},
        {SITRO_FEED_EXE, {"now"}, "unexpected argument 'now'"},
        {SITRO_CHECK_EXE, {"public"}, "unexpected argument 'public'"},
        {SITRO_SERVE_EXE, {"--port"}, "option '--port' needs a value"},
        {SITRO_SERVE_EXE, {"--port=0"}, "--port needs a number from 1 to 65535, not \"0\""},
        {SITRO_SERVE_EXE, {"--bind", ""}, "--bind needs an address"},
        {SITRO_SERVE_EXE, {"8001"}, "unexpected argument '8001'"},
    };
    cases.insert(cases.end(), std::begin(special), std::end(special));
    for (const Case& c : cases) {
        const std::string name = nameOf(c.program);
        SCOPED_TRACE(name + " " + testing::PrintToString(c.args));
        SiteDir site;
        site.writeInput("sitro.json", "{}");
        // Gives the rows that name a.md a real file, so the complaint must come from the option
        // and not from a missing input.
        site.writeInput("a.md", "# A\n");
        const auto before = contents(site);
        std::vector<std::string> command{c.program};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const RunResult result = site.run({.command = command});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        // The whole of standard error must match: a program p run with "now" has to print "p:
        // unexpected argument 'now'", then "Try 'p --help'.", and nothing else.
        EXPECT_EQ(result.err, name + ": " + c.wrong + "\nTry '" + name + " --help'.\n");
        EXPECT_EQ(contents(site), before);
    }
}

}  // namespace
}  // namespace site_test
