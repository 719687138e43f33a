// sitro-check's checks of the built pages: built and rebuilt, their links
// followed to files and ids, and the files no configuration writes any more.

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
#include "markdown/entities.h"
#include "site/build.h"
#include "site/site.h"

namespace {

namespace fs = std::filesystem;

bool isHtmlPage(std::string_view path) { return path.ends_with(".html") || path.ends_with(".htm"); }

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
    std::string named;     // the path as the address gives it, before a folder's index.html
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
    target.file = target.named = outputDir + *inside;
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
        // Links start in the folder the address names up to its last "/",
        // even when what follows is a folder: "https://host/posts" is "/".
        return target.named.ends_with('/') ? target.named + "index.html" : target.named;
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

// The inputs of a page that sitro writes, as the build reads them.
std::vector<std::string> pageInputs(const Config& c, const SitePage& page) {
    std::vector<std::string> inputs = {configPath, inputPath(c.IndexTemplate)};
    if (page.post) {
        inputs.push_back(markdownPath(c, *page.post));
        return inputs;
    }
    inputs.push_back(inputPath(c.PostThumbTemplate));
    for (const Post& post : c.Posts) inputs.push_back(thumbPath(c, post));
    return inputs;
}

bool isAsBuilt(const Config& c, const SitePage& page) {
    const std::optional<std::string> built = pageAsBuilt(c, page);
    const ReadResult standing = tryReadFile(page.path);
    return built && !standing.error && standing.text == *built;
}

// A page older than one of its inputs may show the site as it was before
// that input changed; it does when it differs from what sitro would write
// now (sitro leaves a page that is already right as it is, time and all).
void checkRebuilt(Checker& checker) {
    std::error_code error;
    const Config& c = checker.config();
    for (const SitePage& page : writtenPages(c)) {
        const fs::file_time_type built = fs::last_write_time(page.path, error);
        if (error) continue;
        std::optional<fs::file_time_type> newest;
        std::string changed;
        for (const std::string& input : pageInputs(c, page)) {
            const fs::file_time_type time = fs::last_write_time(input, error);
            if (!error && time > built && (!newest || time > *newest)) newest = time, changed = input;
        }
        if (newest && isAsBuilt(c, page)) continue;
        if (newest)
            checker.error("pages not rebuilt", page.path, 1, "not rebuilt since " + changed + " changed: run sitro");
    }
}

}  // namespace

void checkPages(Checker& checker) {
    const Config& c = checker.config();
    std::set<std::string> pages;  // as a folder's listing names them
    for (const SitePage& page : writtenPages(c)) {
        pages.insert(page.plain);
        if (!isFile(page.path))
            checker.error("pages not built", page.path, 1,
                          "not built: run sitro (it writes no page whose inputs it cannot all read)");
    }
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
                (file.starts_with(below) && leadsToSomething(copy.source + "/" + file.substr(below.size()))))
                copied = true;
        }
        if (!copied) checker.note("files no longer written", file, 1, "this configuration no longer writes this file");
    }
}
