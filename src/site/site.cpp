/*
 * Derives a site's input paths, output paths, addresses, titles and placeholder texts from its
 * Config, and converts Markdown with a lack of memory turned into an error. The functions keep no
 * state, and a post's page path, addresses and anchor all take their name from pageName, so they
 * agree. The joins expect a non-empty PostsDir to end in "/" already, which loadConfig sees to.
 * Addresses put into pages use the configured address as it stands, while the published ones drop
 * its final slashes and percent-encode the name.
 */
#include "site/site.h"

#include <algorithm>
#include <new>

#include "core/errors.h"
#include "core/files.h"
#include "core/url.h"
#include "markdown/convert.h"

// Without a "." find gives npos and the whole name is taken. "a.x.md" and "a.y.md" both give "a"
// and so share a page; ".md" gives an empty name.
std::string pageName(std::string_view md) { return std::string(md.substr(0, md.find('.'))); }

std::optional<std::string> characterToEncode(std::string_view pageName) {
    for (char c : pageName) {
        // Named in words, since a blank by itself could not be seen in a message.
        if (c == ' ') return std::string("a blank");
        if (std::string_view("'\"#%?<>").find(c) != std::string_view::npos) return std::string(1, c);
    }
    return std::nullopt;
}

std::optional<std::string> pageNameProblem(std::string_view name) {
    if (name.empty()) return "the name is empty";
    const std::string which = "the name \"" + std::string(name) + "\"";
    if (name.starts_with('-')) return which + " starts with \"-\"";
    if (name.find('/') != std::string_view::npos) return which + " holds a \"/\"";
    if (name.find('.') != std::string_view::npos) return which + " holds a \".\"";
    // The bytes are read as unsigned: where char is signed, those of a non-ASCII letter would be
    // negative and pass for control characters. Blanks end here, so the call to characterToEncode
    // below meets only the other characters.
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7F) return which + " holds a blank or a control character";
    if (name == "index") return which + " would give the index page";
    if (const std::optional<std::string> encoded = characterToEncode(name))
        return which + " holds " + *encoded + ", which a link must percent-encode";
    return std::nullopt;
}

RawCopy rawCopy(std::string_view entry) {
    std::string source = inputPath(entry);
    while (source.ends_with('/')) source.pop_back();
    // "img/photos/" has become "sitro-input/img/photos" and goes to "public/photos"; "img/." goes
    // to "public" itself. An empty entry leaves "sitro-input" with no slash: rfind gives npos,
    // adding 1 wraps to 0, and last is the whole string.
    const std::string last = source.substr(source.rfind('/') + 1);
    return {source, last == "." ? outputFolder : outputDir + last};
}

std::string pagePath(const Post& post) { return outputDir + pageName(post.Md) + ".html"; }

std::vector<BuildInput> siteInputs(const Config& c) {
    // Nothing is merged: a path that the configuration names twice is listed twice.
    std::vector<BuildInput> inputs = {{configPath}, {inputPath(c.IndexTemplate)}, {inputPath(c.PostThumbTemplate)}};
    for (const Post& post : c.Posts) {
        inputs.push_back({thumbPath(c, post)});
        inputs.push_back({markdownPath(c, post)});
    }
    for (const std::string& entry : c.CopyRaw) inputs.push_back({inputPath(entry), true});
    return inputs;
}

// The pages hold pointers into c.Posts, so c must outlive the result and its list must not change
// meanwhile.
std::vector<SitePage> sitePages(const Config& c) {
    std::vector<SitePage> pages;
    pages.reserve(c.Posts.size() + 1);
    std::map<std::string, size_t> owners;  // plain path to the first page that has it
    const auto add = [&](std::string path, const Post* post) {
        SitePage page{std::move(path), "", post, std::nullopt};
        // Taken from page.path, because path itself has been moved from.
        page.plain = plainPath(page.path);
        // emplace stores the index this page is about to get, and only if the plain path is new.
        // With the posts "a.md", "a.x.md" and "a.y.md", page 1 becomes the owner, and pages 2 and
        // 3 both get shadowedBy 1, not each other.
        const auto [owner, first] = owners.emplace(page.plain, pages.size());
        if (!first) page.shadowedBy = owner->second;
        pages.push_back(std::move(page));
    };
    // Added first so that it has index 0, post N has index N, and a post named "index.md" is
    // shadowed by the index page and not the reverse.
    add(indexPagePath, nullptr);
    for (const Post& post : c.Posts) add(pagePath(post), &post);
    return pages;
}

std::string thumbPath(const Config& c, const Post& post) { return inputDir + c.PostsDir + post.Thumb; }

std::string markdownPath(const Config& c, const Post& post) { return inputDir + c.PostsDir + post.Md; }

std::string inputPath(std::string_view relative) { return inputDir + std::string(relative); }

std::string indexAddress(const Config& c) { return c.AbsoluteUrl; }

std::string pageAddress(const Config& c, const Post& post) { return c.AbsoluteUrl + "/" + pageName(post.Md) + ".html"; }

std::string imageAddress(const Config& c, std::string_view metaImg) {
    // An empty metaImg gives the site's address with a "/" behind it.
    return c.AbsoluteUrl + "/" + std::string(metaImg);
}

namespace {

// Takes off all final slashes, not just one. The result is a view into address, so it is good only
// as long as the caller's text.
std::string_view withoutFinalSlashes(std::string_view address) {
    while (address.ends_with('/')) address.remove_suffix(1);
    return address;
}

}  // namespace

std::string publishedPageAddress(const Config& c, const Post& post) {
    return std::string(withoutFinalSlashes(c.AbsoluteUrl)) + "/" + percentEncodedPath(pageName(post.Md)) + ".html";
}

std::string feedAddress(const Config& c) { return std::string(withoutFinalSlashes(c.AbsoluteUrl)) + "/feed.xml"; }

// An empty RelativePath gives "/a.html", which leads from the root of the host.
std::string anchorHref(const Config& c, const Post& post) { return c.RelativePath + "/" + pageName(post.Md) + ".html"; }

std::string postTitle(std::string_view markdown) {
    const std::string_view line = markdown.substr(0, markdown.find('\n'));
    // A line of nothing but hash marks and blanks gives npos; the limit keeps the loop and the
    // substr below within the line.
    const size_t runEnd = std::min(line.find_first_not_of("# "), line.size());
    std::string title;
    for (size_t i = 0; i < runEnd; ++i) {
        // "## A" gives "#A": the first "#" is followed by another and stays, the second goes
        // together with its blank. The pair may reach one character past the run, but that one is
        // never a blank.
        if (line.substr(i, 2) == "# ")
            ++i;
        else
            title += line[i];
    }
    return title.append(line.substr(runEnd));
}

std::string pageTitle(const Config& c, std::string_view markdown) { return postTitle(markdown) + " - " + c.Title; }

Placeholders indexPlaceholders(const Config& c, std::string anchors) {
    // The keys here and in postPlaceholders are the names in pagePlaceholderNames, so a name has
    // to change in all three places.
    return {{"[sitro-title]", c.Title},
            {"[sitro-content]", std::move(anchors)},
            {"[sitro-summary]", c.MetaDescr},
            {"[sitro-img]", imageAddress(c, c.MetaImg)},
            {"[sitro-link]", indexAddress(c)}};
}

Placeholders postPlaceholders(const Config& c, const Post& post, std::string_view markdown, std::string html) {
    return {{"[sitro-title]", pageTitle(c, markdown)},
            {"[sitro-content]", std::move(html)},
            {"[sitro-summary]", post.MetaDescr},
            {"[sitro-img]", imageAddress(c, post.MetaImg)},
            {"[sitro-link]", pageAddress(c, post)}};
}

namespace {

Error outOfMemory(const std::string& path) { return Error{"convert " + path + ": out of memory"}; }

}  // namespace

std::optional<std::string> convertChecked(std::string_view markdown, const std::string& path) {
    try {
        return md::convertMarkdown(markdown);
    } catch (const std::bad_alloc&) {
        // Reported here, so the caller only has to skip the file; convertToFile instead hands its
        // error back unreported.
        check(outOfMemory(path));
        return std::nullopt;
    }
}

MaybeError convertToFile(std::string_view markdown, const std::string& path, int fd, const std::string& file) {
    try {
        const int writeError = md::convertMarkdownTo(markdown, fd);
        // A failed write names the output file, whereas running out of memory names the Markdown's
        // path.
        if (writeError != 0) return fileError("write", file, writeError);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return outOfMemory(path);
    }
}
