// sitro-check's checks of the inputs: the configuration's members against
// the files they name, the templates and their placeholders, the posts'
// Markdown, the raw copies, the dates and the drafts.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "check/checker.h"
#include "core/files.h"
#include "core/html_scan.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/url.h"
#include "site/attributes.h"
#include "site/dates.h"
#include "site/site.h"

namespace {

namespace fs = std::filesystem;

// The first place where a text filled in for placeholder would end the
// attribute around it.
void checkInserted(Checker& checker, const std::string& file, size_t line, const std::string& what,
                   std::string_view text, std::string_view placeholder, const std::vector<AttributeUse>& uses) {
    if (const std::optional<std::string> ending = attributeEnding(text, placeholder, uses))
        checker.error("texts that end an attribute", file, line, what + " " + *ending);
}

// Every "[sitro-" token of a template that is none of its placeholders, and
// the attributes its placeholders are filled into.
std::vector<AttributeUse> checkTemplate(Checker& checker, const std::string& path, std::string_view text,
                                        const std::vector<std::string_view>& placeholders) {
    // The line index is built once for the text, so each finding only looks its offset up instead
    // of counting lines again.
    const LineIndex lines = indexLines(text);
    // The search goes on one character after each "[", not after the token, so in
    // "[sitro-[sitro-x]" the inner token is looked at too.
    for (size_t at = 0; (at = text.find('[', at)) != std::string_view::npos; ++at) {
        // Case is ignored here but not in the comparison below: "[Sitro-title]" is picked up as a
        // token and then told as unknown, unless the list holds that very spelling.
        if (!startsWithNoCase(text.substr(at), "[sitro-")) continue;
        // 7 is the length of "[sitro-", so the scan starts at the first character of the name.
        size_t end = at + 7;
        while (end < text.size() && (isLetter(text[end]) || isDigit(text[end]) || text[end] == '-' || text[end] == '_'))
            ++end;
        // The bracket belongs to the token only when it follows the name directly. "[sitro-title
        // x]" gives the token "[sitro-title", which is not equal to "[sitro-title]" and so is told
        // as well.
        if (end < text.size() && text[end] == ']') ++end;
        const std::string_view token = text.substr(at, end - at);
        if (std::find(placeholders.begin(), placeholders.end(), token) == placeholders.end())
            checker.error("unknown placeholders", path, lineOf(lines, at),
                          std::string(token) + " is no placeholder of this template");
    }
    return attributeUses(path, text, placeholders);
}

// The text of an input the configuration names, or nothing after an error
// told at line.
std::optional<std::string> readInput(Checker& checker, size_t line, const std::string& what,
                                     const std::string& relative, const std::string& path) {
    // An empty member gets its own message, which names the path the caller worked out for it.
    // This has to come before the other tests, as an empty path names no file to look for.
    if (relative.empty()) {
        checker.error("missing inputs", configPath, line,
                      what + " is not given, so sitro reads " + path + " in its place");
        return std::nullopt;
    }
    // Tested before the read, so that no file outside the input folder is opened on behalf of the
    // configuration.
    if (!resolvedBelow(relative)) {
        checker.error("missing inputs", configPath, line,
                      what + ": " + inQuotes(relative) + " leads out of " + inputDir + " through ..");
        return std::nullopt;
    }
    ReadResult file = tryReadFile(path);
    if (file.error) {
        checker.error("missing inputs", configPath, line, what + ": " + file.error->message);
        return std::nullopt;
    }
    // Line ends are told against the input itself, not the configuration's line, and they do not
    // stop the checks that follow: the text is still returned.
    checkLineEnds(checker, path, file.text);
    // The move is needed: file.text is a member of a local, which a plain return would copy.
    return std::move(file.text);
}

// Checks both templates and returns the attribute uses of the index template alone, since the
// texts checked later are held against that one. The list stays empty when that template cannot be
// read; readInput has told the reason by then.
std::vector<AttributeUse> checkTemplates(Checker& checker) {
    const Config& c = checker.config();
    std::vector<AttributeUse> uses;
    const std::vector<std::string_view> pageNames(std::begin(pagePlaceholderNames), std::end(pagePlaceholderNames));
    if (const auto text = readInput(checker, checker.fieldLine("indexTemplate"), inQuotes("indexTemplate"),
                                    c.IndexTemplate, inputPath(c.IndexTemplate)))
        uses = checkTemplate(checker, inputPath(c.IndexTemplate), *text, pageNames);
    if (const auto text = readInput(checker, checker.fieldLine("postThumbTemplate"), inQuotes("postThumbTemplate"),
                                    c.PostThumbTemplate, inputPath(c.PostThumbTemplate)))
        checkTemplate(checker, inputPath(c.PostThumbTemplate), *text, {thumbPlaceholderName});
    return uses;
}

// Checks an image in two independent ways: whether its address would end an attribute of the page,
// and whether the file stands in the output folder. The first needs no built site, so it runs
// before the early return.
void checkImage(Checker& checker, size_t line, const std::string& what, std::string_view metaImg,
                const std::vector<AttributeUse>& uses) {
    const Config& c = checker.config();
    // The address that imageAddress gives is tested, not the member as written, because the whole
    // address takes the placeholder's place.
    checkInserted(checker, configPath, line, what, imageAddress(c, metaImg), "[sitro-img]", uses);
    // Without a built site the pages are told as not built instead.
    std::error_code ignored;
    if (metaImg.empty() || !fs::is_directory(outputFolder, ignored)) return;
    // A path that climbs out, such as "../x.png", has no resolved form and is told like a missing
    // file. The message shows the member as written, so that it can be found in the configuration.
    const std::optional<std::string> inside = resolvedBelow(metaImg);
    if (!inside || !isFile(outputDir + *inside))
        checker.error("missing images", configPath, line, what + ": no file " + outputDir + std::string(metaImg));
}

// The text that sitro-new writes into a new post's file for the writer to
// replace, still there.
void noteStubText(Checker& checker, const std::string& path, std::string_view text, std::string_view stub) {
    // Only the first occurrence is told, and the line index is built only when there is one.
    const size_t at = text.find(stub);
    if (at != std::string_view::npos)
        checker.note("stub texts", path, lineOf(indexLines(text), at),
                     "the text that sitro-new wrote for you to replace is still here");
}

// Checks each post's two files, its description, its page name and its image. Findings about a
// file's content are told in that file, the others at the post's member in the configuration.
void checkPosts(Checker& checker, const std::vector<AttributeUse>& uses) {
    const Config& c = checker.config();
    // The full list is needed here, not writtenPages: entry 0 is the index page and entry i + 1
    // belongs to post i, and dropping shadowed pages would shift those places.
    const std::vector<SitePage> pages = sitePages(c);
    for (size_t i = 0; i < c.Posts.size(); ++i) {
        // The list of line data may be shorter than Posts, so its size is tested before it is
        // indexed.
        const Post& post = c.Posts[i];
        // A post that is no object is told with the configuration's members.
        if (i < checker.read.lines.postObjects.size() && !checker.read.lines.postObjects[i]) continue;
        const std::string number = "post " + std::to_string(i + 1) + ": ";
        // Both tuples must have the same type to stand in one braced list. The keys decay to const
        // char*, which is why they are wrapped in a string_view before they are compared: a bare
        // == would compare pointers.
        for (const auto& [key, name, path] :
             {std::tuple{"thumb", post.Thumb, thumbPath(c, post)}, std::tuple{"md", post.Md, markdownPath(c, post)}}) {
            // An empty name is passed on as "" without the folder. Joined to PostsDir it could
            // pass for a given path, and readInput would not say that the member is missing.
            const std::optional<std::string> text =
                readInput(checker, checker.postFieldLine(i, key), number + inQuotes(key),
                          name.empty() ? "" : c.PostsDir + name, path);
            if (text && std::string_view(key) == "md")
                // The site's title that follows it is checked on its own.
                checkInserted(checker, path, 1, "the title", postTitle(*text), "[sitro-title]", uses);
            if (text) noteStubText(checker, path, *text, std::string_view(key) == "md" ? postStubText : thumbStubText);
        }
        if (post.MetaDescr.empty())
            checker.note("empty descriptions", configPath, checker.postFieldLine(i, "metadescr"),
                         number + inQuotes("metadescr") +
                             " is empty: search results and link previews show no description of the post");
        // The owner counts like pages does: 0 is the index page and 2 is post 2, so the number can
        // be shown as it is, without adding 1.
        if (const std::optional<size_t> owner = pages[i + 1].shadowedBy)
            checker.error("pages of two posts", configPath, checker.postFieldLine(i, "md"),
                          number + inQuotes("md") + ": " + pages[i + 1].path + " is already " +
                              (*owner == 0 ? "the index page" : "the page of post " + std::to_string(*owner)) +
                              "; sitro writes no page for this post");
        if (const auto encoded = characterToEncode(pageName(post.Md)))
            checker.error("page names to encode", configPath, checker.postFieldLine(i, "md"),
                          number + inQuotes("md") + ": the page name " + inQuotes(pageName(post.Md)) + " holds " +
                              *encoded + ", which a link must percent-encode");
        checkImage(checker, checker.postFieldLine(i, "metaimg"), number + inQuotes("metaimg"), post.MetaImg, uses);
        checkInserted(checker, configPath, checker.postFieldLine(i, "metadescr"), number + inQuotes("metadescr"),
                      post.MetaDescr, "[sitro-summary]", uses);
    }
}

// Every address the pages and the feed give starts with the site's: one that
// no path can be joined to is an error, as sitro-feed refuses it.
void checkSiteAddress(Checker& checker) {
    // The first two findings exclude each other: the final "/" is only mentioned for an address
    // that has no fault.
    const std::string& address = checker.config().AbsoluteUrl;
    const size_t line = checker.fieldLine("absoluteUrl");
    const std::string what = inQuotes("absoluteUrl") + " " + inQuotes(address);
    if (const std::optional<std::string> fault = baseAddressFault(address))
        checker.error("site addresses", configPath, line, what + " " + *fault);
    else if (address.ends_with('/'))
        checker.note("site addresses", configPath, line,
                     what +
                         " ends in \"/\", so the pages' own addresses ([sitro-link], [sitro-img]) hold \"//\"; "
                         "write it without the final \"/\"");
    // All final slashes are dropped from a view, the configuration's own text staying as it is, so
    // the starter's address is still recognised with "/" added. As this stands apart from the
    // chain above, one address can get both notes.
    std::string_view plain = address;
    while (plain.ends_with('/')) plain.remove_suffix(1);
    if (plain == starterAddress)
        checker.note("site addresses", configPath, line,
                     what + " is still the starter's example address: set it to the blog's own");
}

// Holds the site's own title, description, address and image against the same placeholders that
// the posts' values are held against, each told at its member's line.
void checkSiteTexts(Checker& checker, const std::vector<AttributeUse>& uses) {
    const Config& c = checker.config();
    checkInserted(checker, configPath, checker.fieldLine("title"), inQuotes("title"), c.Title, "[sitro-title]", uses);
    checkInserted(checker, configPath, checker.fieldLine("metadescr"), inQuotes("metadescr"), c.MetaDescr,
                  "[sitro-summary]", uses);
    checkInserted(checker, configPath, checker.fieldLine("absoluteUrl"), inQuotes("absoluteUrl"), c.AbsoluteUrl,
                  "[sitro-link]", uses);
    checkImage(checker, checker.fieldLine("metaimg"), inQuotes("metaimg"), c.MetaImg, uses);
}

// Tells entries that lead out of the input folder, that name nothing, or that land on a page sitro
// writes. The tests run in that order and the first two end the entry, so copy.source exists by
// the time pages are compared.
void checkCopyRaw(Checker& checker) {
    const Config& c = checker.config();
    // Shadowed pages are left out, since no file is written for them that a copy could replace.
    const std::vector<SitePage> pages = writtenPages(c);
    for (size_t i = 0; i < c.CopyRaw.size(); ++i) {
        const std::string& entry = c.CopyRaw[i];
        if (entry.empty()) continue;  // told with the configuration's members
        const size_t line = i < checker.read.lines.copyRaw.size() ? checker.read.lines.copyRaw[i] : 1;
        const std::string what = inQuotes("copyRaw") + " entry " + std::to_string(i + 1);
        if (!resolvedBelow(entry)) {
            checker.error("copyRaw entries", configPath, line,
                          what + ": " + inQuotes(entry) + " leads out of " + inputDir + " through ..");
            continue;
        }
        const RawCopy copy = rawCopy(entry);
        // Links are followed, so an entry that is a link to nothing counts as missing.
        if (!leadsToSomething(copy.source)) {
            checker.error("copyRaw entries", configPath, line, what + ": " + copy.source + " does not exist");
            continue;
        }
        for (const SitePage& page : pages) {
            // A copy onto the output folder itself spreads its content there, so a page is
            // replaced when the source holds the same relative path: for "a.html" below the output
            // folder, source + "/a.html" is looked for. Any other copy is compared by its
            // destination alone. The substr relies on plain starting with outputDir.
            const bool replaced = copy.destination == outputFolder
                                      ? leadsToSomething(copy.source + "/" + page.plain.substr(outputDir.size()))
                                      : page.plain == copy.destination;
            // There is no break, so an entry that replaces several pages is told once for each of
            // them.
            if (replaced)
                checker.error("copyRaw entries", configPath, line,
                              what + ": " + inQuotes(entry) + " replaces the page " + page.path);
        }
    }
}

// The posts' dates: sitro-feed leaves the feed as it was while a line is wrong.
void checkDates(Checker& checker) {
    // Without a dates file there is nothing to tell. One that is there but cannot be read is an
    // error, told on the next lines.
    if (!fileIdentity(datesPath)) return;
    const ReadResult file = tryReadFile(datesPath);
    if (file.error) return checker.error("dates", datesPath, 1, file.error->message);
    for (const DatesFailure& failure : readPostDates(file.text, checker.config()).failures)
        checker.error("dates", datesPath, failure.line,
                      failure.what + "; sitro-feed leaves the feed as it was until this is mended");
}

// Markdown files in the posts folder that no post lists.
void noteDrafts(Checker& checker) {
    const Config& c = checker.config();
    // Paths are normalised on both sides of the comparison, so "posts/./a.md" and "posts/a.md"
    // count as one file. This works on the text alone, so listed files that do not exist do no
    // harm.
    std::set<fs::path> listed;
    for (const Post& post : c.Posts) {
        listed.insert(fs::path(thumbPath(c, post)).lexically_normal());
        listed.insert(fs::path(markdownPath(c, post)).lexically_normal());
    }
    std::vector<std::string> drafts;
    std::error_code error;
    // With the error_code overloads a folder that cannot be opened ends the loop without a finding
    // or an exception. Subfolders are not entered.
    for (fs::directory_iterator it(inputDir + c.PostsDir, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        // An entry whose type cannot be read is skipped. The error it leaves does not end the
        // loop, because a successful increment clears it before the condition is tested.
        if (path.extension() == ".md" && it->is_regular_file(error) && !listed.contains(path.lexically_normal()))
            drafts.push_back(path.lexically_normal().string());
    }
    std::sort(drafts.begin(), drafts.end());
    // sitro-new names a thumbnail after its post; one left over is no draft.
    for (const std::string& draft : drafts)
        if (draft.ends_with(thumbSuffix))
            checker.note("unlisted thumbnails", draft, 1, "no post lists this thumbnail");
        else
            checker.note("drafts", draft, 1, "no post lists this file (a draft?)");
}

}  // namespace

// Names the first line that ends in a carriage return before its line feed.
// The converter takes such a return for text, so Markdown suffers most.
void checkLineEnds(Checker& checker, const std::string& path, std::string_view text) {
    // The set remembers paths across all callers, so a file that several members name is told
    // once. It compares the spelling of the path, not the file behind it.
    if (!checker.checkedFiles.insert(path).second) return;
    // One finding is enough for a file, so the search stops at the first pair.
    const size_t found = text.find("\r\n");
    if (found == std::string_view::npos) return;
    const bool markdown = path.ends_with(".md");
    checker.error("CRLF line ends", path, lineOf(indexLines(text), found),
                  std::string("carriage return before the line feed (a file saved with CRLF line ends)") +
                      (markdown ? ": lists, tables and fences in it are not recognised" : ""));
}

void checkInputs(Checker& checker) {
    // The templates go first because the texts of the site and the posts are tested against the
    // attributes found there. The order of the other checks does not show in the result, as
    // checkSite sorts the findings by file and line.
    const std::vector<AttributeUse> uses = checkTemplates(checker);
    checkSiteAddress(checker);
    checkSiteTexts(checker, uses);
    checkPosts(checker, uses);
    checkCopyRaw(checker);
    checkDates(checker);
    noteDrafts(checker);
}
