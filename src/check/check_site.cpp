// The checks of a whole site: inputs named by the configuration, templates,
// Markdown files and the built pages, all read and none changed.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "check/findings.h"
#include "core/files.h"
#include "core/html_scan.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/url.h"
#include "markdown/entities.h"
#include "site/attributes.h"
#include "site/dates.h"
#include "site/site.h"

namespace {

namespace fs = std::filesystem;

bool isFile(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool isHtmlPage(std::string_view path) { return path.ends_with(".html") || path.ends_with(".htm"); }

// Everything found, and the lines of the configuration to tell it at.
struct Checker {
    ConfigCheck read;
    std::vector<Finding> findings;
    std::set<std::string> checkedFiles;  // inputs already checked for carriage returns

    const Config& config() const { return read.config; }

    size_t pages = 0, links = 0;  // followed

    void error(std::string_view kind, const std::string& file, size_t line, std::string message) {
        findings.push_back({file, line, std::move(message), true, kind});
    }
    void note(std::string_view kind, const std::string& file, size_t line, std::string message) {
        findings.push_back({file, line, std::move(message), false, kind});
    }

    // The line of a configuration member, 1 when the file does not give it.
    size_t fieldLine(std::string_view key) const {
        return std::max<size_t>(read.lines.fields[keyIndex(configKeys, key)], 1);
    }
    size_t postLine(size_t post) const {
        return post < read.lines.posts.size() ? std::max<size_t>(read.lines.posts[post], 1) : 1;
    }
    // The line of a post's member, or of the post itself when it has none.
    size_t postFieldLine(size_t post, std::string_view key) const {
        const size_t field = keyIndex(postKeys, key);
        if (post < read.lines.postFields.size() && read.lines.postFields[post][field] > 0)
            return read.lines.postFields[post][field];
        return postLine(post);
    }
};

// The first place where a text filled in for placeholder would end the
// attribute around it.
void checkInserted(Checker& checker, const std::string& file, size_t line, const std::string& what,
                   std::string_view text, std::string_view placeholder, const std::vector<AttributeUse>& uses) {
    if (const std::optional<std::string> ending = attributeEnding(text, placeholder, uses))
        checker.error("texts that end an attribute", file, line, what + " " + *ending);
}

// Names the first line that ends in a carriage return before its line feed.
// The converter takes such a return for text, so Markdown suffers most.
void checkLineEnds(Checker& checker, const std::string& path, std::string_view text) {
    if (!checker.checkedFiles.insert(path).second) return;
    const size_t found = text.find("\r\n");
    if (found == std::string_view::npos) return;
    const bool markdown = path.ends_with(".md");
    checker.error("CRLF line ends", path, lineOf(indexLines(text), found),
                  std::string("carriage return before the line feed (a file saved with CRLF line ends)") +
                      (markdown ? ": lists, tables and fences in it are not recognised" : ""));
}

// Every "[sitro-" token of a template that is none of its placeholders, and
// the attributes its placeholders are filled into.
std::vector<AttributeUse> checkTemplate(Checker& checker, const std::string& path, std::string_view text,
                                        const std::vector<std::string_view>& placeholders) {
    const LineIndex lines = indexLines(text);
    for (size_t at = 0; (at = text.find('[', at)) != std::string_view::npos; ++at) {
        if (!startsWithNoCase(text.substr(at), "[sitro-")) continue;
        size_t end = at + 7;
        while (end < text.size() &&
               (isLetter(text[end]) || isDigit(text[end]) || text[end] == '-' || text[end] == '_'))
            ++end;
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
    if (relative.empty()) {
        checker.error("missing inputs", configPath, line,
                      what + " is not given, so sitro reads " + path + " in its place");
        return std::nullopt;
    }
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
    checkLineEnds(checker, path, file.text);
    return std::move(file.text);
}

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

void checkImage(Checker& checker, size_t line, const std::string& what, std::string_view metaImg,
                const std::vector<AttributeUse>& uses) {
    const Config& c = checker.config();
    checkInserted(checker, configPath, line, what, imageAddress(c, metaImg), "[sitro-img]", uses);
    // Without a built site the pages are told as not built instead.
    std::error_code ignored;
    if (metaImg.empty() || !fs::is_directory(outputFolder, ignored)) return;
    const std::optional<std::string> inside = resolvedBelow(metaImg);
    if (!inside || !isFile(outputDir + *inside))
        checker.error("missing images", configPath, line, what + ": no file " + outputDir + std::string(metaImg));
}

// The text that sitro-new writes into a new post's file for the writer to
// replace, still there.
void noteStubText(Checker& checker, const std::string& path, std::string_view text, std::string_view stub) {
    const size_t at = text.find(stub);
    if (at != std::string_view::npos)
        checker.note("stub texts", path, lineOf(indexLines(text), at),
                     "the text that sitro-new wrote for you to replace is still here");
}

void checkPosts(Checker& checker, const std::vector<AttributeUse>& uses) {
    const Config& c = checker.config();
    std::map<std::string, size_t> pageOwners = {{indexPagePath, 0}};  // the post, counted from 1, of each page
    for (size_t i = 0; i < c.Posts.size(); ++i) {
        const Post& post = c.Posts[i];
        // A post that is no object is told with the configuration's members.
        if (i < checker.read.lines.postObjects.size() && !checker.read.lines.postObjects[i]) continue;
        const std::string number = "post " + std::to_string(i + 1) + ": ";
        for (const auto& [key, name, path] :
             {std::tuple{"thumb", post.Thumb, thumbPath(c, post)}, std::tuple{"md", post.Md, markdownPath(c, post)}}) {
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
        if (const auto owner = pageOwners.emplace(plainPath(pagePath(post)), i + 1); !owner.second)
            checker.error("pages of two posts", configPath, checker.postFieldLine(i, "md"),
                          number + inQuotes("md") + ": " + pagePath(post) + " is already " +
                              (owner.first->second == 0 ? "the index page"
                                                        : "the page of post " + std::to_string(owner.first->second)) +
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
    const std::string& address = checker.config().AbsoluteUrl;
    const size_t line = checker.fieldLine("absoluteUrl");
    const std::string what = inQuotes("absoluteUrl") + " " + inQuotes(address);
    if (const std::optional<std::string> fault = baseAddressFault(address))
        checker.error("site addresses", configPath, line, what + " " + *fault);
    else if (address.ends_with('/'))
        checker.note("site addresses", configPath, line,
                     what + " ends in \"/\", so the pages' own addresses ([sitro-link], [sitro-img]) hold \"//\"; "
                            "write it without the final \"/\"");
    std::string_view plain = address;
    while (plain.ends_with('/')) plain.remove_suffix(1);
    if (plain == starterAddress)
        checker.note("site addresses", configPath, line,
                     what + " is still the starter's example address: set it to the blog's own");
}

void checkSiteTexts(Checker& checker, const std::vector<AttributeUse>& uses) {
    const Config& c = checker.config();
    checkInserted(checker, configPath, checker.fieldLine("title"), inQuotes("title"), c.Title, "[sitro-title]", uses);
    checkInserted(checker, configPath, checker.fieldLine("metadescr"), inQuotes("metadescr"), c.MetaDescr,
                  "[sitro-summary]", uses);
    checkInserted(checker, configPath, checker.fieldLine("absoluteUrl"), inQuotes("absoluteUrl"), c.AbsoluteUrl,
                  "[sitro-link]", uses);
    checkImage(checker, checker.fieldLine("metaimg"), inQuotes("metaimg"), c.MetaImg, uses);
}

// The pages this configuration has sitro write.
std::set<std::string> generatedPages(const Config& c) {
    std::set<std::string> pages = {indexPagePath};
    for (const Post& post : c.Posts) pages.insert(pagePath(post));
    return pages;
}

void checkCopyRaw(Checker& checker) {
    const Config& c = checker.config();
    const std::set<std::string> pages = generatedPages(c);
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
        if (!exists(copy.source)) {
            checker.error("copyRaw entries", configPath, line, what + ": " + copy.source + " does not exist");
            continue;
        }
        for (const std::string& page : pages) {
            const bool replaced = copy.destination == outputFolder
                                      ? exists(copy.source + "/" + page.substr(outputDir.size()))
                                      : page == copy.destination;
            if (replaced)
                checker.error("copyRaw entries", configPath, line,
                              what + ": " + inQuotes(entry) + " replaces the page " + page);
        }
    }
}

// The names a fragment can point to on each built page that a link with a
// fragment leads to: every id, and the name of every anchor.
struct PageIds {
    std::map<std::string, std::set<std::string>> ids;

    const std::set<std::string>& of(const std::string& path) {
        auto found = ids.find(path);
        if (found != ids.end()) return found->second;
        std::set<std::string>& names = ids[path];
        const std::string text = tryReadFile(path).text;
        for (const HtmlTag& tag : scanHtml(text)) {
            for (const HtmlAttribute& attribute : tag.attributes) {
                if (attribute.name == "id" || (tag.name == "a" && attribute.name == "name")) {
                    std::string decoded;
                    md::decodeCharacterReferences(attribute.value, decoded);
                    names.insert(std::move(decoded));
                }
            }
        }
        return names;
    }
};

// The path of the site's address: "/blog" for "https://host/blog/"; none for
// an address that names no host.
std::string sitePath(std::string_view absoluteUrl) {
    return absoluteUrl.find("://") == std::string_view::npos ? "" : addressPath(absoluteUrl);
}

// Where a link of a built page leads inside the output folder.
struct LinkTarget {
    bool local = false;
    std::string file;      // the file it names, when local
    std::string fragment;  // decoded, without its "#"
    std::string problem;   // why it leads nowhere in the site, when it does not
};

// Where written leads from the page at from, a file in the output folder;
// without from (a page whose <base> lies outside the site) only the site's
// own absolute addresses lead into it.
LinkTarget resolveLink(const Config& c, const std::optional<std::string>& from, std::string_view written) {
    std::string value;
    md::decodeCharacterReferences(written, value);
    const size_t first = value.find_first_not_of(" \t\n\r\f");
    if (first == std::string::npos) return {};
    value = value.substr(first, value.find_last_not_of(" \t\n\r\f") + 1 - first);
    LinkTarget target;
    const size_t hash = value.find('#');
    if (hash != std::string::npos) target.fragment = *percentDecoded(value.substr(hash + 1), BadEscape::Keep);
    std::string url = value.substr(0, std::min(value.find('?'), hash));
    const std::string site =
        c.AbsoluteUrl.ends_with('/') ? c.AbsoluteUrl.substr(0, c.AbsoluteUrl.size() - 1) : c.AbsoluteUrl;
    std::string fromRoot;  // the path below the output folder, when the link names one from the site's root
    bool rooted = false;
    if (!site.empty() && (value == site || value.starts_with(site + "/") || value.starts_with(site + "#") ||
                          value.starts_with(site + "?"))) {
        fromRoot = url.substr(std::min(site.size(), url.size()));
        rooted = true;
    } else if (schemeLength(url) > 0 || url.starts_with("//") || !from) {
        return {};
    } else if (url.starts_with('/')) {
        const std::string prefix = sitePath(c.AbsoluteUrl);
        if (!prefix.empty() && url != prefix && !url.starts_with(prefix + "/")) {
            target.local = true;
            target.problem = "leads out of the site at " + c.AbsoluteUrl;
            return target;
        }
        fromRoot = url.substr(prefix.size());
        rooted = true;
    }
    const std::string page = from.value_or(indexPagePath);
    const std::string folder(folderPart(page).substr(outputDir.size()));
    const std::string relative = rooted ? fromRoot : (url.empty() ? page.substr(outputDir.size()) : folder + url);
    // As a browser follows a link: a "%" that starts no escape stands for itself.
    const std::optional<std::string> inside = resolvedBelow(*percentDecoded(relative, BadEscape::Keep));
    target.local = true;
    if (!inside) {
        target.problem = "leads out of " + outputDir;
        return target;
    }
    target.file = outputDir + *inside;
    std::error_code ignored;
    if (inside->empty() || inside->ends_with('/') || fs::is_directory(target.file, ignored)) {
        if (!target.file.ends_with('/')) target.file += '/';
        target.file += "index.html";
    }
    return target;
}

// Whether a fragment names the top of the page, as "#top" does on every page.
bool namesTop(std::string_view fragment) { return fragment.size() == 3 && startsWithNoCase(fragment, "top"); }

// Where the relative links of a page start: the page itself, or what its
// first <base href> names; nothing when that lies outside the site.
std::optional<std::string> linkBase(const Config& c, const std::string& page, const std::vector<HtmlTag>& tags) {
    for (const HtmlTag& tag : tags) {
        const HtmlAttribute* href = tag.name == "base" ? findAttribute(tag, "href") : nullptr;
        if (!href || !href->hasValue) continue;
        if (href->value.find_first_not_of(" \t\n\r\f") == std::string_view::npos) return page;
        const LinkTarget target = resolveLink(c, page, href->value);
        if (!target.local || !target.problem.empty()) return std::nullopt;
        return target.file;
    }
    return page;
}

void checkLinks(Checker& checker, PageIds& ids, const std::string& page) {
    const std::string text = tryReadFile(page).text;
    const LineIndex lines = indexLines(text);
    ++checker.pages;
    const HtmlScan scan = scanHtmlAndComments(text);
    if (scan.unclosedComment)
        checker.error("unclosed comments", page, lineOf(lines, *scan.unclosedComment),
                      "\"<!--\" is never closed: browsers show nothing of the page after it");
    const std::vector<HtmlTag>& tags = scan.tags;
    const std::optional<std::string> from = linkBase(checker.config(), page, tags);
    for (const HtmlTag& tag : tags) {
        if (tag.name == "base") continue;  // where the links start, not one of them
        for (const HtmlAttribute& attribute : tag.attributes) {
            std::vector<std::string_view> values;
            if (attribute.name == "href" || attribute.name == "src")
                values = {attribute.value};
            else if (attribute.name == "srcset")
                values = srcsetUrls(attribute.value);
            for (std::string_view value : values) {
                const LinkTarget target = resolveLink(checker.config(), from, value);
                if (!target.local) continue;
                const size_t line = lineOf(lines, static_cast<size_t>(value.data() - text.data()));
                const std::string link = attribute.name + " " + inQuotes(value);
                ++checker.links;
                if (!target.problem.empty()) {
                    checker.error("broken links", page, line, link + " " + target.problem);
                } else if (const bool missing = !isFile(target.file);
                           missing && (target.file == feedPath || target.file == sitemapPath)) {
                    checker.note("links to what sitro-feed writes", page, line,
                                 link + " leads to " + target.file + ", which sitro-feed writes: run sitro-feed");
                } else if (missing) {
                    checker.error("broken links", page, line, link + " leads to no file (" + target.file + ")");
                } else if (!target.fragment.empty() && isHtmlPage(target.file) && !namesTop(target.fragment) &&
                           !ids.of(target.file).contains(target.fragment)) {
                    checker.error("missing ids", page, line,
                                  link + ": no id " + inQuotes(target.fragment) + " in " + target.file);
                }
            }
        }
    }
}

// Every file below the output folder, sorted.
std::vector<std::string> outputFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(outputFolder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The inputs of each page that sitro writes, as the build reads them.
std::map<std::string, std::vector<std::string>> pageInputs(const Config& c) {
    std::vector<std::string> index = {configPath, inputPath(c.IndexTemplate), inputPath(c.PostThumbTemplate)};
    for (const Post& post : c.Posts) index.push_back(thumbPath(c, post));
    std::map<std::string, std::vector<std::string>> inputs = {{indexPagePath, index}};
    for (const Post& post : c.Posts)
        inputs.emplace(pagePath(post), std::vector{configPath, inputPath(c.IndexTemplate), markdownPath(c, post)});
    return inputs;
}

// A page older than one of its inputs shows the site as it was before that
// input changed.
void checkRebuilt(Checker& checker) {
    std::error_code error;
    for (const auto& [page, inputs] : pageInputs(checker.config())) {
        const fs::file_time_type built = fs::last_write_time(page, error);
        if (error) continue;
        std::optional<fs::file_time_type> newest;
        std::string changed;
        for (const std::string& input : inputs) {
            const fs::file_time_type time = fs::last_write_time(input, error);
            if (!error && time > built && (!newest || time > *newest)) newest = time, changed = input;
        }
        if (newest) checker.error("pages not rebuilt", page, 1, "not rebuilt since " + changed + " changed: run sitro");
    }
}

void checkBuiltPages(Checker& checker) {
    const Config& c = checker.config();
    const std::set<std::string> pages = generatedPages(c);
    for (const std::string& page : pages)
        if (!isFile(page))
            checker.error("pages not built", page, 1,
                          "not built: run sitro (it writes no page whose inputs it cannot all read)");
    checkRebuilt(checker);
    PageIds ids;
    for (const std::string& file : outputFiles()) {
        // Only regular files are read: a pipe left in the folder would never end.
        if (isHtmlPage(file) && isFile(file)) checkLinks(checker, ids, file);
        if (pages.contains(file) || file == feedPath || file == sitemapPath) continue;
        bool copied = false;
        for (const std::string& entry : c.CopyRaw) {
            const RawCopy copy = rawCopy(entry);
            const std::string below = copy.destination + "/";
            if (file == copy.destination ||
                (file.starts_with(below) && exists(copy.source + "/" + file.substr(below.size()))))
                copied = true;
        }
        if (!copied) checker.note("files no longer written", file, 1, "this configuration no longer writes this file");
    }
}

// The posts' dates: sitro-feed leaves the feed as it was while a line is wrong.
void checkDates(Checker& checker) {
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
    std::set<fs::path> listed;
    for (const Post& post : c.Posts) {
        listed.insert(fs::path(thumbPath(c, post)).lexically_normal());
        listed.insert(fs::path(markdownPath(c, post)).lexically_normal());
    }
    std::vector<std::string> drafts;
    std::error_code error;
    for (fs::directory_iterator it(inputDir + c.PostsDir, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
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

// The configuration file first, then the other inputs, then the output.
int fileRank(const std::string& file) {
    if (file == configPath) return 0;
    return file.starts_with(inputDir) ? 1 : 2;
}

}  // namespace

SiteCheck checkSite() {
    Checker checker;
    const ReadResult file = tryReadFile(configPath);
    if (file.error) {
        checker.error("configuration", configPath, 1, file.error->message);
    } else {
        checkLineEnds(checker, configPath, file.text);
        checker.read = checkConfig(configPath, file.text);
        for (Finding& finding : checker.read.findings) {
            finding.kind = "configuration";
            checker.findings.push_back(finding);
        }
    }
    if (checker.read.wellFormed) {
        const std::vector<AttributeUse> uses = checkTemplates(checker);
        checkSiteAddress(checker);
        checkSiteTexts(checker, uses);
        checkPosts(checker, uses);
        checkCopyRaw(checker);
        checkDates(checker);
        noteDrafts(checker);
        // A build that is running finishes before its pages are read.
        FolderLock lock;
        (void)lockFolder(outputFolder, LockMode::Shared, lock);
        checkBuiltPages(checker);
    }
    std::vector<Finding> findings = std::move(checker.findings);
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return std::tuple(fileRank(a.file), a.file, a.line) < std::tuple(fileRank(b.file), b.file, b.line);
    });
    return {std::move(findings), checker.pages, checker.links};
}
