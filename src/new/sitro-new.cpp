// sitro-new: adds a post to the site in the current folder: its Markdown file
// and thumbnail, its entry in the configuration, edited in place so that the
// rest of the file stays as its author wrote it, and its date.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/errors.h"
#include "new/new_post.h"
#include "site/version.h"

namespace {

// The defaults given here are set in main, and the rules for NAME and the date are applied by
// addNewPost: a change to either needs the same change in this text.
constexpr std::string_view usage =
    "Usage: sitro-new [OPTION]... NAME \"Title\"\n"
    "Adds a post to the site in the current folder (the one that holds\n"
    "sitro-input/): writes NAME.md, which starts with \"# Title\" and the date, and\n"
    "NAME.thumb.md into the posts folder, keeping either when it exists, adds\n"
    "the post to \"posts\" in sitro-input/sitro.json, leaving the rest of that\n"
    "file as it is, and records its date in sitro-input/sitro.dates. The page\n"
    "will be public/NAME.html.\n"
    "\n"
    "  --first          put the post first on the index page (default: last)\n"
    "  --date DATE      the post's date: 2026-12-20, 2026-12-20T09:30:00Z or\n"
    "                   2026-12-20T09:30:00+01:00 (default: today)\n"
    "  --descr TEXT     the post's description: its \"metadescr\" and the text of\n"
    "                   its thumbnail\n"
    "  --force          write a title or description that would end an attribute\n"
    "                   of the page template, or that Markdown reads as HTML\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "NAME may not be empty, start with \"-\", hold \"/\", \".\", a blank or one\n"
    "of ' \" # % ? < > (which a link must percent-encode), be \"index\", or give\n"
    "the page of a post already listed.\n"
    "\n"
    "Exit status: 0; 1 when the post was not added, and then nothing was changed;\n"
    "2 for a command line it cannot use.\n";

constexpr std::string_view program = "sitro-new";

// Today's date where the writer is.
std::string today() {
    // The day depends on the local time zone: at 23:30 UTC on 2026-12-20, a writer at +01:00 gets
    // 2026-12-21.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // A date such as 2026-12-20 takes 11 bytes with its ending zero, so it fits.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace

// Only the shape of the command line is judged here; the values go unchecked into a NewPost, and
// addNewPost refuses those it cannot use.
int main(int argc, char** argv) {
    // The options marked true take a value and are read with value() below; the other two are only
    // asked for with has().
    constexpr OptionSpec options[] = {{"--first"}, {"--force"}, {"--date", true}, {"--descr", true}};
    const CommandLine line = readCommandLine(argc, argv, options);
    // This comes before the operands are counted, so that --help alone is not refused for want of
    // a NAME.
    if (std::optional<int> status = answerCommandLine({program, usage, versionBanner}, line)) return *status;
    // A title of several words must be quoted: trip My trip gives three operands and ends here.
    if (line.operands.size() != 2) return usageError(program, "give a NAME and a \"Title\"");
    // Without --descr the description is empty, which addNewPost takes as a sign to put its stub
    // text into the thumbnail.
    const NewPost request{.name = std::string(line.operands[0]),
                          .title = std::string(line.operands[1]),
                          .descr = std::string(line.value("--descr").value_or("")),
                          .date = std::string(line.value("--date").value_or(today())),
                          .place = line.has("--first") ? PostPlace::First : PostPlace::Last,
                          .force = line.has("--force")};
    if (MaybeError error = addNewPost(request)) return reportFailure(program, error->message);
    return 0;
}
