// sitro-mv: renames a post of the site in the current folder: its two
// Markdown files, its entry in the configuration and its date. Its old
// address keeps working through a small page that sends readers on, which
// every later build publishes as a raw copy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "markdown/html.h"
#include "site/config_edit.h"
#include "site/dates.h"
#include "site/file_changes.h"
#include "site/post_tools.h"
#include "site/site.h"
#include "site/version.h"

namespace {

// The tool works in two stages: main first checks the names, the configuration and the target
// files and builds the new texts in memory, and only then makes its first call on FileChanges.
// That order backs the promise below that exit status 1 leaves nothing changed, so a new check
// belongs in the first stage. The post is carried as a pair, the old one and a renamed copy, from
// which the paths, edits and messages are derived.
constexpr std::string_view usage =
    "Usage: sitro-mv [--no-redirect] OLD NEW\n"
    "Renames the post whose page is public/OLD.html in the site in the current\n"
    "folder (the one that holds sitro-input/) to NEW: its Markdown files OLD.md\n"
    "and OLD.thumb.md become NEW.md and NEW.thumb.md, its entry in \"posts\" in\n"
    "sitro-input/sitro.json and its line in sitro-input/sitro.dates follow, and\n"
    "public/OLD.html is removed. Readers and feeds that know the old address are\n"
    "sent on: sitro-mv writes sitro-input/redirects/OLD.html, a page that leads\n"
    "to NEW.html, and lists it in \"copyRaw\", so that every later sitro publishes\n"
    "it as public/OLD.html.\n"
    "\n"
    "  --no-redirect  write no page at the old address\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "NEW is refused as sitro-new refuses a NAME.\n"
    "\n"
    "Exit status: 0; 1 when the post was not renamed, and then nothing was\n"
    "changed; 2 for a command line it cannot use.\n";

constexpr std::string_view program = "sitro-mv";

// Where the pages that keep old addresses working are kept.
const std::string redirectsFolder = "redirects";

// Returns the status that main hands on, so a failing step reports and leaves in one statement.
int fail(std::string_view message) { return reportFailure(program, message); }

// file, a post file named after the page OLD, named after NEW instead; a
// file named otherwise keeps its name.
std::string renamedFile(const std::string& file, std::string_view oldName, std::string_view newName) {
    if (pageName(file) != oldName) return file;
    // Only the leading name is swapped and the rest is kept: with OLD "a" and NEW "b",
    // "a.thumb.md" becomes "b" + ".thumb.md". This relies on the file name beginning with its page
    // name.
    return std::string(newName) + file.substr(oldName.size());
}

std::string escaped(std::string_view text) {
    std::string out;
    md::escapeText(text, out);
    return out;
}

// A page that sends a reader at once to the post's new page, and tells
// search engines that the new address is the one to keep.
std::string redirectPage(const Config& c, const Post& renamed) {
    // Relative, because both pages lie in the same output folder. It is escaped once here, since
    // it goes into attributes as well as into text.
    const std::string target = escaped(pageName(renamed.Md) + ".html");
    // Without a configured absolute address, the canonical link falls back to the same relative
    // name as the target.
    const std::string canonical = escaped(c.AbsoluteUrl.empty() ? pageName(renamed.Md) + ".html" : pageAddress(c, renamed));
    return "<!DOCTYPE html>\n"
           "<html>\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<title>Moved to " + target + "</title>\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" + target + "\">\n"
           "<link rel=\"canonical\" href=\"" + canonical + "\">\n"
           "</head>\n"
           "<body>\n"
           "<p>This post has moved to <a href=\"" + target + "\">" + target + "</a>.</p>\n"
           "</body>\n"
           "</html>\n";
}

// One rename on disk, as full paths. The same list is walked to check the targets, to move the
// files and to report them.
struct FileMove {
    std::string from, to;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr OptionSpec options[] = {{"--no-redirect"}};
    const CommandLine line = readCommandLine(argc, argv, options);
    // Comes before the operands are counted, since a call for help or the version names no post.
    if (std::optional<int> status = answerCommandLine({program, usage, versionBanner}, line)) return *status;
    if (line.operands.size() != 2) return usageError(program, "give the OLD name of a post and its NEW name");
    const std::string oldName(line.operands[0]), newName(line.operands[1]);
    const bool redirect = !line.has("--no-redirect");
    if (std::optional<std::string> problem = pageNameProblem(newName)) return fail(*problem);
    if (newName == oldName) return fail("the post is called " + inQuotes(oldName) + " already");

    SiteInput input;
    if (MaybeError error = openSiteInput(program, input)) return fail(error->message);
    Config& config = input.config;
    const std::optional<size_t> index = postOfPage(config, oldName);
    if (!index) return fail("no post gives the page " + outputDir + oldName + ".html");
    // A copy of the old entry, needed to the end for the old paths, the dates and the messages.
    const Post post = config.Posts[*index];
    Post renamed = post;
    renamed.Md = renamedFile(post.Md, oldName, newName);
    if (!post.Thumb.empty()) renamed.Thumb = renamedFile(post.Thumb, oldName, newName);
    if (std::optional<std::string> clash = clashWithListed(config, renamed, *index)) return fail(*clash);

    TextResult edited = renamePost(configPath, input.configText, *index, renamed);
    const std::string redirectEntry = redirectsFolder + "/" + oldName + ".html";
    // Works on the text renamePost returned, so both edits end up in one configuration text. It is
    // skipped after an error, and the check below serves both edits.
    if (!edited.error && redirect) edited = addCopyRaw(configPath, edited.text, redirectEntry);
    if (edited.error) return fail(edited.error->message);
    const std::string dates = datesRenamed(input.datesText, post.Md, renamed.Md);

    std::vector<FileMove> moves = {{markdownPath(config, post), markdownPath(config, renamed)}};
    // Equal names mean no thumb file or one not named after the page. Listing it anyway would make
    // the check below find the file itself at its target.
    if (renamed.Thumb != post.Thumb) moves.push_back({thumbPath(config, post), thumbPath(config, renamed)});
    // All targets are checked before the first move, so a taken thumb name is noticed while the
    // Markdown file is still in place.
    for (const FileMove& move : moves)
        if (fileIdentity(move.to)) return fail(move.to + " already exists");

    FileChanges changes;
    for (const FileMove& move : moves)
        if (MaybeError error = changes.move(move.from, move.to)) return fail(error->message);
    const std::string redirectPath = inputPath(redirectEntry);
    if (redirect) {
        // The folder has to come before the page created in it.
        if (MaybeError error = changes.makeFolder(inputPath(redirectsFolder))) return fail(error->message);
        if (MaybeError error = changes.create(redirectPath, redirectPage(config, renamed)))
            return fail(error->message);
    }
    // Takes the old post, along with the new dates and configuration texts that have so far
    // existed only in memory.
    const PostChangeEnd end = finishPostChange(changes, input, dates, edited.text, post);
    if (end.error) return fail(end.error->message);

    // Success is reported only from here on, once no step can fail the rename.
    for (const FileMove& move : moves) printStatus(Colour::Green, move.from + " -> " + move.to);
    if (redirect) printStatus(Colour::Green, redirectPath);
    printPostChangeEnd(end, post);
    printOut("Renamed " + pagePath(post) + " to " + pagePath(renamed) +
             (redirect ? "; once sitro has run, the old address leads to the new one.\n" : ".\n"));
    return 0;
}
