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
#include "markdown/entities.h"
#include "site/attributes.h"
#include "site/site.h"

namespace {

namespace fs = std::filesystem;

std::string inQuotes(std::string_view text) { return std::string(1, '"').append(text).append(1, '"'); }

bool isFile(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// Where a path relative to a folder leads, "." and ".." taken away; nothing
// when a ".." climbs above the folder.
std::optional<std::string> withinFolder(std::string_view path) {
    std::vector<std::string_view> kept;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string joined;
    for (std::string_view part : kept) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    if (!joined.empty() && (path.ends_with('/') || path.ends_with("/.") || path.ends_with("/.."))) joined += '/';
    return joined;
}

bool isHtmlPage(std::string_view path) { return path.ends_with(".html") || path.ends_with(".htm"); }

// Everything found, and the lines of the configuration to tell it at.
struct Checker {
    ConfigCheck read;
    std::vector<Finding> findings;
    std::set<std::string> checkedFiles;  // inputs already checked for carriage returns

    const Config& config() const { return read.config; }

    void error(const std::string& file, size_t line, std::string message) {
        findings.push_back({file, line, std::move(message), true});
    }
    void note(const std::string& file, size_t line, std::string message) {
        findings.push_back({file, line, std::move(message), false});
    }

    // The line of a configuration member, 1 when the file does not give it.
    size_t fieldLine(std::string_view key) const {
        const size_t field =
            static_cast<size_t>(std::find(configKeys.begin(), configKeys.end(), key) - configKeys.begin());
        return std::max<size_t>(read.lines.fields[field], 1);
    }
    size_t postLine(size_t post) const {
        return post < read.lines.posts.size() ? std::max<size_t>(read.lines.posts[post], 1) : 1;
    }
    // The line of a post's member, or of the post itself when it has none.
    size_t postFieldLine(size_t post, std::string_view key) const {
        const size_t field = static_cast<size_t>(std::find(postKeys.begin(), postKeys.end(), key) - postKeys.begin());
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
        checker.error(file, line, what + " " + *ending);
}

// Names the first line that ends in a carriage return before its line feed.
// The converter takes such a return for text, so Markdown suffers most.
void checkLineEnds(Checker& checker, const std::string& path, std::string_view text) {
    if (!checker.checkedFiles.insert(path).second) return;
    const size_t found = text.find("\r\n");
    if (found == std::string_view::npos) return;
    const bool markdown = path.ends_with(".md");
    checker.error(path, lineOf(indexLines(text), found),
                  std::string("carriage return before the line feed (a file saved with CRLF line ends)") +
                      (markdown ? ": lists, tables and fences in it are not recognised" : ""));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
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
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '_'))
            ++end;
        if (end < text.size() && text[end] == ']') ++end;
        const std::string_view token = text.substr(at, end - at);
        if (std::find(placeholders.begin(), placeholders.end(), token) == placeholders.end())
            checker.error(path, lineOf(lines, at), std::string(token) + " is no placeholder of this template");
    }
    return attributeUses(path, text, placeholders);
}

// The text of an input the configuration names, or nothing after an error
// told at line.
std::optional<std::string> readInput(Checker& checker, size_t line, const std::string& what,
                                     const std::string& relative, const std::string& path) {
    if (relative.empty()) {
        checker.error(configPath, line, what + " is not given, so sitro reads " + path + " in its place");
        return std::nullopt;
    }
    if (!withinFolder(relative)) {
        checker.error(configPath, line, what + ": " + inQuotes(relative) + " leads out of " + inputDir + " through ..");
        return std::nullopt;
    }
    ReadResult file = tryReadFile(path);
    if (file.error) {
        checker.error(configPath, line, what + ": " + file.error->message);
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
    const std::optional<std::string> inside = withinFolder(metaImg);
    if (!inside || !isFile(outputDir + *inside))
        checker.error(configPath, line, what + ": no file " + outputDir + std::string(metaImg));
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
        }
        if (const auto owner = pageOwners.emplace(plainPath(pagePath(post)), i + 1); !owner.second)
            checker.error(configPath, checker.postFieldLine(i, "md"),
                          number + inQuotes("md") + ": " + pagePath(post) + " is already " +
                              (owner.first->second == 0 ? "the index page"
                                                        : "the page of post " + std::to_string(owner.first->second)) +
                              "; sitro writes no page for this post");
        if (const auto encoded = characterToEncode(pageName(post.Md)))
            checker.error(configPath, checker.postFieldLine(i, "md"),
                          number + inQuotes("md") + ": the page name " + inQuotes(pageName(post.Md)) + " holds " +
                              *encoded + ", which a link must percent-encode");
        checkImage(checker, checker.postFieldLine(i, "metaimg"), number + inQuotes("metaimg"), post.MetaImg, uses);
        checkInserted(checker, configPath, checker.postFieldLine(i, "metadescr"), number + inQuotes("metadescr"),
                      post.MetaDescr, "[sitro-summary]", uses);
    }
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
        if (!withinFolder(entry)) {
            checker.error(configPath, line,
                          what + ": " + inQuotes(entry) + " leads out of " + inputDir + " through ..");
            continue;
        }
        const RawCopy copy = rawCopy(entry);
        if (!exists(copy.source)) {
            checker.error(configPath, line, what + ": " + copy.source + " does not exist");
            continue;
        }
        for (const std::string& page : pages) {
            const bool replaced = copy.destination == outputFolder
                                      ? exists(copy.source + "/" + page.substr(outputDir.size()))
                                      : page == copy.destination;
            if (replaced) checker.error(configPath, line, what + ": " + inQuotes(entry) + " replaces the page " + page);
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

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto hex = [&](size_t at) {
            return at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]));
        };
        if (text[i] == '%' && hex(i + 1) && hex(i + 2)) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool hasScheme(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (char c : url.substr(1)) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// The path part of the site's address: "/blog" for "https://host/blog/".
std::string sitePath(std::string_view absoluteUrl) {
    const size_t scheme = absoluteUrl.find("://");
    if (scheme == std::string_view::npos) return "";
    const size_t slash = absoluteUrl.find('/', scheme + 3);
    std::string path = slash == std::string_view::npos ? "" : std::string(absoluteUrl.substr(slash));
    while (path.ends_with('/')) path.pop_back();
    return path;
}

// Where a link of a built page leads inside the output folder.
struct LinkTarget {
    bool local = false;
    std::string file;      // the file it names, when local
    std::string fragment;  // decoded, without its "#"
    std::string problem;   // why it leads nowhere in the site, when it does not
};

LinkTarget resolveLink(const Config& c, const std::string& page, std::string_view written) {
    std::string value;
    md::decodeCharacterReferences(written, value);
    const size_t first = value.find_first_not_of(" \t\n\r\f");
    if (first == std::string::npos) return {};
    value = value.substr(first, value.find_last_not_of(" \t\n\r\f") + 1 - first);
    LinkTarget target;
    const size_t hash = value.find('#');
    if (hash != std::string::npos) target.fragment = percentDecoded(value.substr(hash + 1));
    std::string url = value.substr(0, std::min(value.find('?'), hash));
    const std::string site =
        c.AbsoluteUrl.ends_with('/') ? c.AbsoluteUrl.substr(0, c.AbsoluteUrl.size() - 1) : c.AbsoluteUrl;
    std::string fromRoot;  // the path below the output folder, when the link names one from the site's root
    bool rooted = false;
    if (!site.empty() && (value == site || value.starts_with(site + "/") || value.starts_with(site + "#") ||
                          value.starts_with(site + "?"))) {
        fromRoot = url.substr(std::min(site.size(), url.size()));
        rooted = true;
    } else if (hasScheme(url) || url.starts_with("//")) {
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
    const std::string folder = page.substr(outputDir.size(), page.rfind('/') + 1 - outputDir.size());
    const std::string relative = rooted ? fromRoot : (url.empty() ? page.substr(outputDir.size()) : folder + url);
    const std::optional<std::string> inside = withinFolder(percentDecoded(relative));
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

void checkLinks(Checker& checker, PageIds& ids, const std::string& page) {
    const std::string text = tryReadFile(page).text;
    const LineIndex lines = indexLines(text);
    for (const HtmlTag& tag : scanHtml(text)) {
        for (const HtmlAttribute& attribute : tag.attributes) {
            std::vector<std::string_view> values;
            if (attribute.name == "href" || attribute.name == "src")
                values = {attribute.value};
            else if (attribute.name == "srcset")
                values = srcsetUrls(attribute.value);
            for (std::string_view value : values) {
                const LinkTarget target = resolveLink(checker.config(), page, value);
                if (!target.local) continue;
                const size_t line = lineOf(lines, static_cast<size_t>(value.data() - text.data()));
                const std::string link = attribute.name + " " + inQuotes(value);
                if (!target.problem.empty()) {
                    checker.error(page, line, link + " " + target.problem);
                } else if (!isFile(target.file)) {
                    checker.error(page, line, link + " leads to no file (" + target.file + ")");
                } else if (!target.fragment.empty() && isHtmlPage(target.file) && !namesTop(target.fragment) &&
                           !ids.of(target.file).contains(target.fragment)) {
                    checker.error(page, line, link + ": no id " + inQuotes(target.fragment) + " in " + target.file);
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

void checkBuiltPages(Checker& checker) {
    const Config& c = checker.config();
    const std::set<std::string> pages = generatedPages(c);
    for (const std::string& page : pages)
        if (!isFile(page)) checker.error(page, 1, "not built: run sitro (it writes no page whose inputs it cannot all read)");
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
        if (!copied) checker.note(file, 1, "this configuration no longer writes this file");
    }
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
    for (const std::string& draft : drafts) checker.note(draft, 1, "no post lists this file (a draft?)");
}

// The configuration file first, then the other inputs, then the output.
int fileRank(const std::string& file) {
    if (file == configPath) return 0;
    return file.starts_with(inputDir) ? 1 : 2;
}

}  // namespace

std::vector<Finding> checkSite() {
    Checker checker;
    const ReadResult file = tryReadFile(configPath);
    if (file.error) {
        checker.error(configPath, 1, file.error->message);
    } else {
        checkLineEnds(checker, configPath, file.text);
        checker.read = checkConfig(configPath, file.text);
        checker.findings.insert(checker.findings.end(), checker.read.findings.begin(), checker.read.findings.end());
    }
    if (checker.read.wellFormed) {
        const std::vector<AttributeUse> uses = checkTemplates(checker);
        checkSiteTexts(checker, uses);
        checkPosts(checker, uses);
        checkCopyRaw(checker);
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
    return findings;
}
