// sitro-rm: takes a post out of the site in the current folder: its entry
// in the configuration, its date and the page sitro wrote for it. Its
// Markdown files stay, as drafts a writer may list again.

#include <optional>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/errors.h"
#include "core/files.h"
#include "site/config_edit.h"
#include "site/dates.h"
#include "site/file_changes.h"
#include "site/post_tools.h"
#include "site/site.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-rm NAME\n"
    "Takes the post whose page is public/NAME.html out of the site in the\n"
    "current folder (the one that holds sitro-input/): out of \"posts\" in\n"
    "sitro-input/sitro.json, leaving the rest of that file as it is, out of\n"
    "sitro-input/sitro.dates, and removes public/NAME.html. The post's Markdown\n"
    "files are kept: they are then drafts, which sitro does not build, and\n"
    "sitro-new NAME \"Title\" lists them again.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0; 1 when the post was not removed, and then nothing was\n"
    "changed; 2 for a command line it cannot use.\n";

constexpr std::string_view program = "sitro-rm";

// Returns the exit status as well as reporting, so that main can end with one return statement at
// each failure.
int fail(std::string_view message) { return reportFailure(program, message); }

}  // namespace

// Finds the post by its page name, works out the new configuration and dates as text, and hands
// both to finishPostChange together. Each failure before that call returns with no change asked
// for.
int main(int argc, char** argv) {
    const CommandLine line = readCommandLine(argc, argv, {});
    if (std::optional<int> status = answerCommandLine({program, usage, versionBanner}, line)) return *status;
    if (line.operands.size() != 1) return usageError(program, "give the NAME of one post");
    const std::string name(line.operands[0]);

    SiteInput input;
    if (MaybeError error = openSiteInput(program, input)) return fail(error->message);
    Config& config = input.config;
    // The index counts in config.Posts and is given to removePost with input.configText, so both
    // must come from the same opening of the site; an index from another reading could take out a
    // different post.
    const std::optional<size_t> index = postOfPage(config, name);
    if (!index) return fail("no post gives the page " + outputDir + name + ".html");
    // A copy of the entry, since the dates, the page to remove and the closing messages all still
    // need its fields.
    const Post post = config.Posts[*index];
    const TextResult edited = removePost(configPath, input.configText, *index);
    if (edited.error) return fail(edited.error->message);
    // With nothing in place of a new name, the post's date is dropped rather than moved to another
    // post.
    const std::string dates = datesRenamed(input.datesText, post.Md, std::nullopt);

    FileChanges changes;
    // Both edited texts are ready by now, so neither edit can fail halfway through the changes.
    const PostChangeEnd end = finishPostChange(changes, input, dates, edited.text, post);
    if (end.error) return fail(end.error->message);

    printPostChangeEnd(end, post);
    std::string kept = markdownPath(config, post);
    // A post may have no thumbnail; the message then names its Markdown file alone.
    if (!post.Thumb.empty()) kept += " and " + thumbPath(config, post);
    printOut("Took " + pagePath(post) + " out of the site: " + kept +
             " are kept as drafts, which sitro does not build.\n");
    return 0;
}
