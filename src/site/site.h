#pragma once

// What every Sitro program agrees on about a site: where its inputs and
// pages lie, what each post's page is called, its address, its title and the
// placeholders a page is filled with. The build, the feed, the check and the
// tools that edit a site all take these from here.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.h"
#include "site/readConfig.h"

// Placeholder text, square brackets included, to the text that replaces it.
using Placeholders = std::map<std::string, std::string>;

inline const std::string inputDir = "sitro-input/";
inline const std::string outputDir = "public/";
inline const std::string outputFolder = "public";
inline const std::string configPath = inputDir + "sitro.json";
inline const std::string indexPagePath = outputDir + "index.html";
// What sitro-feed writes beside the pages.
inline const std::string feedPath = outputDir + "feed.xml";
inline const std::string sitemapPath = outputDir + "sitemap.xml";
// The posts' dates (site/dates.h), which sitro-new writes and sitro-feed
// reads without being told to. The name is sitro's own, beside sitro.json,
// and was never used before, so no existing site holds it by accident; it is
// visible, so a writer sees it, edits it and keeps it in "sitro-input/*".
inline const std::string datesPath = inputDir + "sitro.dates";

// The address of the starter site that sitro-init writes, which a blog
// must replace with its own before it is published.
inline const std::string starterAddress = "https://blog.example.com";

// What sitro-new writes into a new post's two files for the writer to
// replace, and how it names the thumbnail beside the post NAME.md.
inline constexpr std::string_view postStubText = "Write the post here, in Markdown.";
inline constexpr std::string_view thumbStubText = "A line or two for the index page.";
inline constexpr std::string_view thumbSuffix = ".thumb.md";

// The placeholders of the page template and the one of the thumbnail template.
inline constexpr std::string_view pagePlaceholderNames[] = {"[sitro-title]", "[sitro-content]", "[sitro-summary]",
                                                            "[sitro-img]", "[sitro-link]"};
inline constexpr std::string_view thumbPlaceholderName = "[sitro-index-post-template]";
// The one that takes a post's HTML.
inline constexpr std::string_view contentPlaceholderName = "[sitro-content]";

// The part of a post's Markdown file name before its first "."; it names the page.
std::string pageName(std::string_view md);

// The first character of a page name that a link to the page must
// percent-encode and the placeholders insert as it is ("a blank", or one of
// ' " # % ? < >); nothing when there is none. sitro-check calls such a name
// an error.
std::optional<std::string> characterToEncode(std::string_view pageName);

// Why name cannot name a post that a tool adds or renames, if it cannot: the
// post's two files lie directly in the posts folder and its page is named
// after the part before the first ".", so the name holds no "/" and no ".";
// it is not taken for an option, is not the index page, and holds no
// character that sitro-check would call an error in a page name.
std::optional<std::string> pageNameProblem(std::string_view name);

// Where a post's page is written: public/NAME.html. Two pages whose paths
// are spelled apart but read alike (plainPath) are one page.
std::string pagePath(const Post& post);

// A path a build reads: a file, or a raw entry, which is copied whole when
// it is a folder.
struct BuildInput {
    std::string path;
    bool raw = false;
    bool operator==(const BuildInput&) const = default;
};

// What a build with configuration c reads, named as the build names them:
// sitro.json, the two templates, each post's thumbnail and Markdown, every
// raw entry.
std::vector<BuildInput> siteInputs(const Config& c);

// A page a build writes: the index page, then each post's, in list order.
struct SitePage {
    std::string path;            // as the build writes it
    std::string plain;           // plainPath(path): pages with the same plain path are one
    const Post* post = nullptr;  // whose page it is; nothing for the index page
    // The page that is already this one (its index in the pages: 0 for the
    // index page, N for the page of post N), if an earlier page has the same
    // plain path. The build writes no page for this post then.
    std::optional<size_t> shadowedBy;
};

// The pages of a build with configuration c; each post's page points into
// c.Posts.
std::vector<SitePage> sitePages(const Config& c);

// Where "cp -rf" puts a raw entry in the output folder: under the last
// element of its path, or into the folder itself for an entry that ends in ".".
struct RawCopy {
    std::string source;       // in the input folder
    std::string destination;  // in the output folder, without a final "/"
};
RawCopy rawCopy(std::string_view entry);

// The input files of a post and the templates, as the build opens them.
std::string thumbPath(const Config& c, const Post& post);
std::string markdownPath(const Config& c, const Post& post);
std::string inputPath(std::string_view relative);

// The address of the index page, of a post's page, and of an image named
// relative to the site's address.
std::string indexAddress(const Config& c);
std::string pageAddress(const Config& c, const Post& post);
std::string imageAddress(const Config& c, std::string_view metaImg);

// The addresses by which readers reach the site's files, as sitro-feed
// publishes them: the site's address without its final "/", so
// "https://h.example/" gives "https://h.example/NAME.html" and never
// ".../NAME.html" after "//", then the page's name percent-encoded
// ("a#b.md" is at ".../a%23b.html"). The pages themselves keep the build's
// plain joins above.
std::string publishedPageAddress(const Config& c, const Post& post);
std::string feedAddress(const Config& c);  // public/feed.xml once published

// Where the index page's anchor around a post's thumbnail leads.
std::string anchorHref(const Config& c, const Post& post);

// A post's title: the first line of its Markdown with every "# " taken out of
// the line's leading run of hash marks and blanks.
std::string postTitle(std::string_view markdown);

// The title a post's page carries: the post's title, " - ", the site's title.
std::string pageTitle(const Config& c, std::string_view markdown);

// The placeholders of the index page, around the given anchors, and of a
// post's page, around the post's HTML.
Placeholders indexPlaceholders(const Config& c, std::string anchors);
Placeholders postPlaceholders(const Config& c, const Post& post, std::string_view markdown, std::string html);

// The HTML of one Markdown file read from path. The converter accepts every
// input, but a file can ask for more HTML than memory holds (a very wide
// table padded over many rows): that file is reported and gives nothing.
std::optional<std::string> convertChecked(std::string_view markdown, const std::string& path);

// Converts the Markdown read from path straight into the file open at fd
// (written to file), so that a post's HTML is never held whole in memory.
MaybeError convertToFile(std::string_view markdown, const std::string& path, int fd, const std::string& file);
