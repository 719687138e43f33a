/*
 * Sorts the arguments into options, operands and a first mistake, and gives the answers that end a
 * program early. readCommandLine prints nothing: its result holds views into argv and the accepted
 * names, whose text must outlive it. answerCommandLine then prints the help, the version or the
 * mistake, or returns nothing when the program may go on. It does not look at operands, so the
 * caller asks unexpectedOperand about those.
 */
#include "core/command_line.h"

#include "core/errors.h"

namespace {

const OptionSpec* find(std::span<const OptionSpec> accepted, std::string_view name) {
    for (const OptionSpec& option : accepted)
        if (option.name == name) return &option;
    return nullptr;
}

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    return result.append(1, '\'').append(text).append(1, '\'');
}

}  // namespace

// A flag is stored with an empty value, which still counts as given.
bool CommandLine::has(std::string_view name) const { return value(name).has_value(); }

std::optional<std::string_view> CommandLine::value(std::string_view name) const {
    std::optional<std::string_view> found;
    for (const auto& [option, given] : options)
        if (option == name) found = given;
    return found;
}

CommandLine readCommandLine(int argc, char** argv, std::span<const OptionSpec> accepted) {
    CommandLine line;
    const auto complain = [&line](std::string text) {
        // The loop goes on after a mistake, so a later --help is still seen.
        if (!line.wrong) line.wrong = std::move(text);
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only a long option is split, at its first "=": "--max=5" gives "--max" and "5", while
        // "-x=5" stays whole as a name.
        const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, equals);
        const std::optional<std::string_view> attached =
            equals == std::string_view::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
        const OptionSpec* option = find(accepted, name);
        const bool help = name == "-h" || name == "--help", version = name == "--version";
        if (!option && !help && !version) {
            complain("unknown option " + quoted(name));
        } else if (!(option && option->takesValue)) {
            // "--help=x" ends here without setting help, so it is answered as a mistake.
            if (attached) {
                complain("option " + quoted(name) + " takes no value");
                continue;
            }
            line.help = line.help || help;
            line.version = line.version || version;
            if (option) line.options.emplace_back(option->name, "");
        } else if (attached) {
            line.options.emplace_back(option->name, *attached);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like: in "--max --help" the value is
            // "--help", and no help is shown.
            line.options.emplace_back(option->name, argv[++i]);
        } else {
            complain("option " + quoted(name) + " needs a value");
        }
    }
    return line;
}

std::optional<std::string> unexpectedOperand(const CommandLine& line, size_t allowed) {
    if (line.operands.size() <= allowed) return std::nullopt;
    // More operands than allowed means this index exists; with 0 allowed it names the first.
    return "unexpected argument " + quoted(line.operands[allowed]);
}

int usageError(std::string_view program, std::string_view wrong) {
    printLine(program, wrong);
    printError("Try '" + std::string(program) + " --help'.\n");
    return 2;
}

std::optional<int> answerCommandLine(const ProgramText& program, const CommandLine& line) {
    // Asking for help is answered even beside a mistake: the help is what
    // the mistake needs.
    if (line.help || line.version) {
        // Help wins when both were asked for.
        printOut(line.help ? program.usage : program.version);
        return 0;
    }
    if (line.wrong) return usageError(program.name, *line.wrong);
    return std::nullopt;
}
