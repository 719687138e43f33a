// sitro-check: what is broken in a site before its readers see it.

#include <optional>
#include <string>
#include <string_view>

#include "check/findings.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-check\n"
    "Run after sitro, in the folder that holds sitro-input/ and public/. Checks the\n"
    "configuration, the templates, the Markdown files and the built pages, and prints\n"
    "one line per finding as FILE:LINE: what is wrong. Notes (drafts, stale files) do\n"
    "not change the exit status. Offline; changes no file.\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "Exit status: 0 when no error was found, 1 otherwise, 2 for a command line it\n"
    "cannot use.\n";

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = readCommandLine(argc, argv, {});
    if (std::optional<int> status = answerCommandLine({"sitro-check", usage, versionBanner}, line)) return *status;
    if (std::optional<std::string> wrong = unexpectedOperand(line, 0)) return usageError("sitro-check", *wrong);
    bool anyError = false;
    for (const Finding& finding : checkSite()) {
        printOut(finding.file + ":" + std::to_string(finding.line) + ": " + (finding.error ? "" : "note: ") +
                 finding.message + "\n");
        anyError = anyError || finding.error;
    }
    return anyError ? 1 : 0;
}
