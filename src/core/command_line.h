#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every program reads its command line the same way: "-h"/"--help" and
// "--version" anywhere, "--" ends the options, an option's value comes as
// "--opt=value" or as the next argument, and "-" alone is an operand.

// An option a program accepts besides --help and --version.
struct OptionSpec {
    std::string_view name;  // as typed, "--port"
    bool takesValue = false;
};

struct CommandLine {
    bool help = false;
    bool version = false;
    // The options given, in order, with their values (empty for a flag).
    std::vector<std::pair<std::string_view, std::string_view>> options;
    std::vector<std::string_view> operands;
    // The first thing wrong with the arguments, worded to follow "PROG: ".
    std::optional<std::string> wrong;

    bool has(std::string_view name) const;
    // The value given last for the option, if it was given.
    std::optional<std::string_view> value(std::string_view name) const;
};

CommandLine readCommandLine(int argc, char** argv, std::span<const OptionSpec> accepted);

// What is wrong when more than `allowed` operands were given: the first one
// too many, named.
std::optional<std::string> unexpectedOperand(const CommandLine& line, size_t allowed);

// What a program says of itself when asked.
struct ProgramText {
    std::string_view name;  // "sitro-feed", as its messages begin
    std::string_view usage;
    std::string_view version;
};

// Writes "PROGRAM: wrong" and "Try 'PROGRAM --help'." on standard error;
// returns 2, the exit status of a command line that cannot be used.
int usageError(std::string_view program, std::string_view wrong);

// Answers --help and --version on standard output, and a wrong command line
// as usageError does: the exit status then, when the program must not go on.
std::optional<int> answerCommandLine(const ProgramText& program, const CommandLine& line);
