/*
 * Checks how the words of a command line become options with their values, operands, the help and
 * version flags, or the text of a first mistake. The cases go through read(), which lays the words
 * out as a process receives them and hands them to readCommandLine with one fixed list of accepted
 * options. Results point into storage that the next read() replaces, so a result has to be
 * compared before another is made.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Options = std::vector<std::pair<std::string_view, std::string_view>>;
using Operands = std::vector<std::string_view>;

// One option without a value and one with. "--help", "-h" and "--version" are recognised below
// although they are not listed here.
constexpr OptionSpec accepted[] = {{"--first"}, {"--port", true}};

CommandLine read(std::vector<std::string> words) {
    static std::vector<std::string> kept;  // the views of the result point into it
    kept = std::move(words);
    // Word 0 stands for the program's name; the expected operands show that it is skipped.
    kept.insert(kept.begin(), "prog");
    std::vector<char*> argv;
    // Pointers are taken only after the insert above, which moves the strings and could leave
    // earlier pointers dangling.
    for (std::string& word : kept) argv.push_back(word.data());
    // Ends the array as main's argv ends. The count passed below comes from kept, so it leaves
    // this entry out.
    argv.push_back(nullptr);
    return readCommandLine(static_cast<int>(kept.size()), argv.data(), accepted);
}

TEST(CommandLine, ReadsOptionsValuesAndOperands) {
    const struct {
        std::vector<std::string> words;
        Options options;
        Operands operands;
        bool help = false, version = false;
    } cases[] = {
        {{}, {}, {}},
        {{"a", "--first", "b"}, {{"--first", ""}}, {"a", "b"}},
        {{"--port", "80", "--port=81"}, {{"--port", "80"}, {"--port", "81"}}, {}},
        {{"--port", "--first"}, {{"--port", "--first"}}, {}},  // a value may look like an option
        {{"--port="}, {{"--port", ""}}, {}},
        {{"-", "--", "--first", "-h"}, {}, {"-", "--first", "-h"}},
        {{"x", "-h"}, {}, {"x"}, true},
        {{"--help", "--version"}, {}, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const CommandLine line = read(c.words);
        EXPECT_EQ(line.wrong, std::nullopt);
        EXPECT_EQ(line.options, c.options);
        EXPECT_EQ(line.operands, c.operands);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
    }
    // A repeated option keeps both entries in options, while value() gives the last one, here
    // "81".
    const CommandLine twice = read({"--port", "80", "--port=81"});
    EXPECT_EQ(twice.value("--port"), "81");
    EXPECT_TRUE(twice.has("--port"));
    EXPECT_FALSE(twice.has("--first"));
}

TEST(CommandLine, NamesTheFirstMistake) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--frist"}, "unknown option '--frist'"},         {{"-x", "--nope"}, "unknown option '-x'"},
        {{"--port"}, "option '--port' needs a value"},     {{"--first=yes"}, "option '--first' takes no value"},
        {{"--help=me"}, "option '--help' takes no value"}, {{"--frist=1"}, "unknown option '--frist'"},
    };
    for (const auto& [words, wrong] : cases) {
        const CommandLine line = read(words);
        EXPECT_EQ(line.wrong, wrong);
        // "--help=me" is a mistake, so it must not also count as a request for help.
        EXPECT_FALSE(line.help);
    }
    // With 1 passed, one operand is accepted and the second, "b", is the one named.
    EXPECT_EQ(unexpectedOperand(read({"a", "b"}), 1), "unexpected argument 'b'");
    EXPECT_EQ(unexpectedOperand(read({"a"}), 1), std::nullopt);
}

}  // namespace
