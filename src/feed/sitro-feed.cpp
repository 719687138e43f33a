// sitro-feed: writes the site's feed, public/feed.xml, and its sitemap,
// public/sitemap.xml, from the same configuration and posts the build reads.
// Run it after sitro, in the same folder.

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/errors.h"
#include "feed/feed_files.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-feed [--dates FILE]\n"
    "Writes the site's RSS feed, public/feed.xml, and its sitemap,\n"
    "public/sitemap.xml, from sitro-input/sitro.json and the posts it lists.\n"
    "Run it after sitro, in the folder that holds sitro-input/.\n"
    "\n"
    "  --dates FILE  read the posts' dates from FILE instead of\n"
    "                sitro-input/sitro.dates: one post a line, its date\n"
    "                (2026-12-20, 2026-12-20T09:30:00Z or\n"
    "                2026-12-20T09:30:00+01:00), blanks, then its \"md\"\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "The feed carries no date unless one is given: the moment of the build from\n"
    "SOURCE_DATE_EPOCH (seconds since 1970), the posts' dates from the dates file.\n"
    "A file is written only from inputs that were all read: after a failure the\n"
    "file an earlier run wrote stays as it was.\n"
    "\n"
    "Exit status: 0; 1 when anything failed (each failure is reported); 2 for a\n"
    "command line it cannot use.\n";

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away early must not end the run.
    std::signal(SIGPIPE, SIG_IGN);

    constexpr OptionSpec options[] = {{"--dates", true}};
    const CommandLine line = readCommandLine(argc, argv, options);
    if (std::optional<int> status = answerCommandLine({"sitro-feed", usage, versionBanner}, line)) return *status;
    if (std::optional<std::string> wrong = unexpectedOperand(line, 0)) return usageError("sitro-feed", *wrong);
    writeFeedFiles(std::optional<std::string>(line.value("--dates")));
    return anyFailureReported() ? 1 : 0;
}
