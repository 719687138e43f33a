// sitro-check: what is broken in a site before its readers see it.

#include <cstdio>
#include <cstring>
#include <string>

#include "check/findings.h"
#include "core/errors.h"

namespace {

constexpr const char* usage =
    "Usage: sitro-check\n"
    "Run after sitro, in the folder that holds sitro-input/ and public/. Checks the\n"
    "configuration, the templates, the Markdown files and the built pages, and prints\n"
    "one line per finding as FILE:LINE: what is wrong. Notes (drafts, stale files) do\n"
    "not change the exit status. Offline; changes no file.\n"
    "Exit status: 0 when no error was found, 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            printOut(usage);
            return 0;
        }
        std::fprintf(stderr, "sitro-check: unknown argument %s\n%s", argv[i], usage);
        return 1;
    }
    bool anyError = false;
    for (const Finding& finding : checkSite()) {
        printOut(finding.file + ":" + std::to_string(finding.line) + ": " + (finding.error ? "" : "note: ") +
                 finding.message + "\n");
        anyError = anyError || finding.error;
    }
    return anyError ? 1 : 0;
}
