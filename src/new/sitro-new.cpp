// sitro-new: adds a post to the site in the current folder: its Markdown file
// and thumbnail, its entry in the configuration, edited in place so that the
// rest of the file stays as its author wrote it, and its date.

#include <cctype>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/errors.h"
#include "core/files.h"
#include "site/attributes.h"
#include "site/config_edit.h"
#include "site/dates.h"
#include "site/file_changes.h"
#include "site/post_tools.h"
#include "site/readConfig.h"
#include "site/site.h"
#include "site/version.h"

namespace {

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

int fail(std::string_view message) { return reportFailure(program, message); }

std::optional<std::string> oneLineProblem(std::string_view what, std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return std::string(what) + " must be one line";
    return std::nullopt;
}

// Markdown takes "<" before a letter, "/", "!" or "?" for the start of an
// HTML tag: the heading would lose what the page's title shows.
std::optional<std::string> htmlInTitle(std::string_view title) {
    for (size_t at = title.find('<'); at != std::string_view::npos; at = title.find('<', at + 1)) {
        const char next = at + 1 < title.size() ? title[at + 1] : ' ';
        if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' || next == '?')
            return "the title holds " + quoted(title.substr(at, 2)) +
                   ", which Markdown reads as the start of an HTML tag, so the page's heading would not show it";
    }
    return std::nullopt;
}

// Why the title or description would break the pages the templates make, if
// they would: a character that ends an attribute they fill, as sitro-check
// finds it. A template that cannot be read is sitro's to report.
std::optional<std::string> templateProblem(const Config& config, const std::string& title,
                                           const std::string& descr) {
    if (std::optional<std::string> html = htmlInTitle(title)) return html;
    const std::string path = inputPath(config.IndexTemplate);
    const ReadResult page = tryReadFile(path);
    if (page.error) return std::nullopt;
    const std::vector<AttributeUse> uses =
        attributeUses(path, page.text, {std::begin(pagePlaceholderNames), std::end(pagePlaceholderNames)});
    if (std::optional<std::string> ending = attributeEnding(title, "[sitro-title]", uses)) return "the title " + *ending;
    if (std::optional<std::string> ending = attributeEnding(descr, "[sitro-summary]", uses))
        return "the description " + *ending;
    return std::nullopt;
}

// Today's date where the writer is.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

struct NewFile {
    std::string path, content;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr OptionSpec options[] = {{"--first"}, {"--force"}, {"--date", true}, {"--descr", true}};
    const CommandLine line = readCommandLine(argc, argv, options);
    if (std::optional<int> status = answerCommandLine({program, usage, versionBanner}, line)) return *status;
    if (line.operands.size() != 2) return usageError(program, "give a NAME and a \"Title\"");
    const PostPlace place = line.has("--first") ? PostPlace::First : PostPlace::Last;
    const std::string name(line.operands[0]), title(line.operands[1]);
    const std::string descr(line.value("--descr").value_or(""));
    const std::string date(line.value("--date").value_or(today()));
    if (std::optional<std::string> problem = pageNameProblem(name)) return fail(*problem);
    if (title.empty()) return fail("the title is empty");
    if (std::optional<std::string> problem = oneLineProblem("the title", title)) return fail(*problem);
    if (std::optional<std::string> problem = oneLineProblem("the description", descr)) return fail(*problem);
    if (!parseDate(date))
        return fail("the date " + quoted(date) +
                    " is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or 2026-12-20T09:30:00+01:00");

    // Two tools at once must not both edit the configuration they read.
    SiteInput input;
    if (MaybeError error = openSiteInput(program, input)) return fail(error->message);
    Config& config = input.config;

    Post post = postNamed(name);
    post.MetaDescr = descr;
    if (std::optional<std::string> clash = clashWithListed(config, post)) return fail(*clash);
    if (!line.has("--force"))
        if (std::optional<std::string> problem = templateProblem(config, title, descr))
            return fail(*problem + "; give --force to write it anyway");
    const TextResult edited = addPost(configPath, input.configText, post, place);
    if (edited.error) return fail(edited.error->message);

    const std::string shownDate = date.substr(0, 10);
    const NewFile files[] = {
        {markdownPath(config, post), "# " + title + "\n\n*" + shownDate + "*\n\n" + std::string(postStubText) + "\n"},
        {thumbPath(config, post), "## " + title + "\n\n" + (descr.empty() ? std::string(thumbStubText) : descr) + "\n"}};
    FileChanges changes;
    std::vector<std::string> created;
    std::string report;
    for (const NewFile& newFile : files) {
        if (fileIdentity(newFile.path)) {
            report += "kept " + newFile.path + ", which already exists\n";
            continue;
        }
        if (MaybeError error = changes.create(newFile.path, newFile.content)) return fail(error->message);
        created.push_back(newFile.path);
    }
    if (MaybeError error = changes.write(datesPath, datesWithLine(input.datesText, date, post.Md)))
        return fail(error->message);
    if (MaybeError error = changes.replace(configPath, edited.text)) return fail(error->message);
    changes.keep();

    for (const std::string& path : created) printStatus(Colour::Green, path);
    printOut(report);
    printStatus(Colour::Green, datesPath);
    printStatus(Colour::Green, configPath);
    printOut("Added " + pagePath(post) + ", dated " + date + ": write " + files[0].path + ", then run sitro.\n");
    return 0;
}
