// sitro-init: writes a starter site, built into the program, into a folder,
// so that a new blog builds at once and shows how the parts fit together.

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/errors.h"
#include "init/starter_site.h"
#include "site/site.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-init [--title TITLE] [--url ADDRESS] [DIR]\n"
    "Writes a starter blog into DIR (default: the current folder), made when\n"
    "missing: sitro-input/ with sitro.json, a page and a thumbnail template, a\n"
    "stylesheet, a welcome post and a 404 page. The site appears whole or not\n"
    "at all. Refuses a folder that already holds sitro-input/; never replaces a\n"
    "file.\n"
    "\n"
    "  --title TITLE    the blog's name, in sitro.json and the pages' header\n"
    "                   (default: My Blog)\n"
    "  --url ADDRESS    where the blog is published, such as\n"
    "                   https://blog.example.com (the default)\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0; 1 when the site could not be written, and then nothing was;\n"
    "2 for a command line it cannot use.\n";

constexpr std::string_view program = "sitro-init";

}  // namespace

int main(int argc, char** argv) {
    // A file too large for the user's limit is then a failed write, which is
    // reported and cleared away, not the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    constexpr OptionSpec options[] = {{"--title", true}, {"--url", true}};
    const CommandLine line = readCommandLine(argc, argv, options);
    if (std::optional<int> status = answerCommandLine({program, usage, versionBanner}, line)) return *status;
    if (line.operands.size() > 1) return usageError(program, "give at most one folder");
    const std::string folder = line.operands.empty() ? "." : std::string(line.operands[0]);
    const std::string title(line.value("--title").value_or(starterTitle));
    const std::string url(line.value("--url").value_or(starterAddress));
    if (MaybeError error = writeStarterSite(folder, title, url)) return reportFailure(program, error->message);
    return 0;
}
