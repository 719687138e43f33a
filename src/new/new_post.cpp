/*
 * Adds one post to the site in the current folder. addNewPost checks the request's own text first,
 * then opens the site's input, then checks the request against the configuration, and only after
 * that writes, through a single FileChanges. The helpers before it each return the text of a
 * problem, or nothing when there is none, and addNewPost turns that text into its error.
 */
#include "new/new_post.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "site/attributes.h"
#include "site/config_edit.h"
#include "site/dates.h"
#include "site/file_changes.h"
#include "site/post_tools.h"
#include "site/readConfig.h"
#include "site/site.h"

namespace {

constexpr std::string_view program = "sitro-new";

std::optional<std::string> oneLineProblem(std::string_view what, std::string_view text) {
    // A line break would split the Markdown line the text goes into: the title "A\nB" would give
    // the heading "# A" and leave "B" as body text.
    if (text.find_first_of("\r\n") != std::string_view::npos) return std::string(what) + " must be one line";
    return std::nullopt;
}

// Markdown takes "<" before a letter, "/", "!" or "?" for the start of an
// HTML tag: the heading would lose what the page's title shows.
std::optional<std::string> htmlInTitle(std::string_view title) {
    // The search goes on one past each "<", so "a < b <i" passes the first, which a blank follows,
    // and reports "<i".
    for (size_t at = title.find('<'); at != std::string_view::npos; at = title.find('<', at + 1)) {
        // A "<" that ends the title has no next character; the blank stands in for it, so such a
        // title passes.
        const char next = at + 1 < title.size() ? title[at + 1] : ' ';
        if (isLetter(next) || next == '/' || next == '!' || next == '?')
            return "the title holds " + inQuotes(title.substr(at, 2)) +
                   ", which Markdown reads as the start of an HTML tag, so the page's heading would not show it";
    }
    return std::nullopt;
}

// Why the title or description would break the pages the templates make, if
// they would: a character that ends an attribute they fill, as sitro-check
// finds it. A template that cannot be read is sitro's to report.
std::optional<std::string> templateProblem(const Config& config, const std::string& title, const std::string& descr) {
    // This check needs no template, so it comes first and still applies when the template cannot
    // be read.
    if (std::optional<std::string> html = htmlInTitle(title)) return html;
    const std::string path = inputPath(config.IndexTemplate);
    const ReadResult page = tryReadFile(path);
    if (page.error) return std::nullopt;
    const std::vector<AttributeUse> uses =
        attributeUses(path, page.text, {std::begin(pagePlaceholderNames), std::end(pagePlaceholderNames)});
    if (std::optional<std::string> ending = attributeEnding(title, "[sitro-title]", uses))
        return "the title " + *ending;
    if (std::optional<std::string> ending = attributeEnding(descr, "[sitro-summary]", uses))
        return "the description " + *ending;
    return std::nullopt;
}

struct NewFile {
    std::string path, content;
};

}  // namespace

MaybeError addNewPost(const NewPost& request) {
    // The name is checked before anything is built from it: the post and the paths of its files
    // come from it below.
    if (std::optional<std::string> problem = pageNameProblem(request.name)) return Error{*problem};
    const std::string &title = request.title, &descr = request.descr, &date = request.date;
    if (title.empty()) return Error{"the title is empty"};
    if (std::optional<std::string> problem = oneLineProblem("the title", title)) return Error{*problem};
    if (std::optional<std::string> problem = oneLineProblem("the description", descr)) return Error{*problem};
    if (!parseDate(date))
        return Error{"the date " + inQuotes(date) +
                     " is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or 2026-12-20T09:30:00+01:00"};

    // Two tools at once must not both edit the configuration they read.
    SiteInput input;
    if (MaybeError error = openSiteInput(program, input)) return error;
    Config& config = input.config;

    Post post = postNamed(request.name);
    post.MetaDescr = descr;
    if (std::optional<std::string> clash = clashWithListed(config, post)) return Error{*clash};
    if (!request.force)
        if (std::optional<std::string> problem = templateProblem(config, title, descr))
            return Error{*problem + "; give --force to write it anyway"};
    // The new configuration text is worked out before the first file is created, so an edit that
    // fails leaves nothing to undo.
    const TextResult edited = addPost(configPath, input.configText, post, request.place);
    if (edited.error) return edited.error;

    // The first ten characters are the day: 2026-12-20T09:30:00Z is shown as 2026-12-20, while the
    // dates file gets the whole text.
    const std::string shownDate = date.substr(0, 10);
    // The Markdown file must stay first: the closing message names files[0] as the one to write.
    const NewFile files[] = {
        {markdownPath(config, post), "# " + title + "\n\n*" + shownDate + "*\n\n" + std::string(postStubText) + "\n"},
        {thumbPath(config, post),
         "## " + title + "\n\n" + (descr.empty() ? std::string(thumbStubText) : descr) + "\n"}};
    FileChanges changes;
    std::vector<std::string> created;
    std::string report;
    for (const NewFile& newFile : files) {
        // A file that exists keeps its content and goes into the report instead of created, so the
        // closing list names only what this run wrote.
        if (fileIdentity(newFile.path)) {
            report += "kept " + newFile.path + ", which already exists\n";
            continue;
        }
        if (MaybeError error = changes.create(newFile.path, newFile.content)) return error;
        created.push_back(newFile.path);
    }
    if (MaybeError error = changes.write(datesPath, datesWithLine(input.datesText, date, post.Md))) return error;
    // The configuration comes last, so the post is listed only once its files and date are in
    // place.
    if (MaybeError error = changes.replace(configPath, edited.text)) return error;
    // Reached only when each change has succeeded; the error returns before it leave without this
    // call.
    changes.keep();

    for (const std::string& path : created) printStatus(Colour::Green, path);
    printOut(report);
    printStatus(Colour::Green, datesPath);
    printStatus(Colour::Green, configPath);
    printOut("Added " + pagePath(post) + ", dated " + date + ": write " + files[0].path + ", then run sitro.\n");
    return std::nullopt;
}
