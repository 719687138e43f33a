// sitro-check run on built sites, each broken in one way, and on the example.

#include <gtest/gtest.h>

#include <map>

#include "support.h"

namespace {

using namespace site_test;

// Used as a map key, in the edits below and in the saved-again cases. It must stay defined above
// baseSite, and baseSite above brokenSites: constants of one file are initialised in the order
// they stand, and each of these reads the ones before it.
const std::string json = "sitro-input/sitro.json";

const std::map<std::string, std::string> baseSite = {
    {json, R"({
  "title": "Blog",
  "metaimg": "img.png",
  "metadescr": "About things",
  "relativePath": ".",
  "postsDir": "posts",
  "absoluteUrl": "https://blog.example",
  "indexTemplate": "page.html",
  "postThumbTemplate": "thumb.html",
  "posts": [
    {"thumb": "a.thumb.md", "md": "a.md", "metaimg": "img.png", "metadescr": "First"},
    {"thumb": "b.thumb.md", "md": "b.md", "metaimg": "img.png", "metadescr": "Second"}
  ],
  "copyRaw": ["img.png", "style.css"]
}
)"},
    {"sitro-input/page.html", R"(<!DOCTYPE html>
<html><head><title>[sitro-title]</title>
<meta name="description" content="[sitro-summary]">
<meta property="og:title" content='[sitro-title]'>
<meta property="og:image" content="[sitro-img]">
<link rel="canonical" href="[sitro-link]">
<link rel="stylesheet" href="style.css">
</head><body><a href="index.html#top">Home</a>
[sitro-content]
</body></html>)"},
    {"sitro-input/thumb.html", "<div>\n[sitro-index-post-template]\n</div>"},
    {"sitro-input/posts/a.md", "# Alpha\n\nSee [more](b.html#more) and ![a cat](img.png).\n"},
    {"sitro-input/posts/a.thumb.md", "Alpha\n"},
    {"sitro-input/posts/b.md", "# Beta\n\n## More {#more}\n\nBack to [the top](#top) or [Alpha](./a.html).\n"},
    {"sitro-input/posts/b.thumb.md", "Beta\n"},
    {"sitro-input/img.png", "png"},
    {"sitro-input/style.css", "body {}\n"},
};

// One change to a file of the base site: its first occurrence of from becomes to.
struct Edit {
    // from has to be long enough to hit the intended place first. The site's own metaimg, for
    // instance, is picked out by the newline after its comma, since the posts' metaimg values are
    // followed by a blank.
    std::string file, from, to;
};

// The entries are filled by position, so a new member belongs at the end, with a default, or every
// entry below has to change.
struct BrokenSite {
    const char* name;
    std::vector<Edit> edits;                        // before the build
    std::map<std::string, std::string> added;       // before the build
    // Written once the pages exist, so they can make a built page out of date or leave a file in
    // public/ that no build wrote.
    std::map<std::string, std::string> addedLater;  // after the build
    std::string expected;                           // what sitro-check prints
    // The default lets an entry leave it out; only the site that is meant to stay unbuilt gives
    // false.
    bool built = true;                              // whether sitro runs before the check
};

// Every file below the site folder with its content.
std::map<std::string, std::string> snapshot(const SiteDir& site) {
    // Keyed by the path from the site folder and sorted by it, so two snapshots can be compared
    // with ==. A file that was added, removed or altered makes them differ; a change of mode or
    // time alone does not.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(site.root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), site.root).string()] = site.read(fs::relative(entry.path(), site.root));
    return files;
}

// Builds the site with sitro, then checks it and confirms that the check
// changed no file.
RunResult buildAndCheck(const SiteDir& site, const std::map<std::string, std::string>& addedLater = {},
                        bool built = true) {
    // The exit status is left unchecked on purpose: several broken sites, such as the one with a
    // missing thumbnail, make sitro itself fail, and the check is then run on what it did manage
    // to write.
    if (built) site.run();
    for (const auto& [path, content] : addedLater) site.write(path, content);
    // Taken after the late files are in place, so that the comparison covers nothing but the run
    // of the checker.
    const std::map<std::string, std::string> before = snapshot(site);
    RunResult checked = site.run({.command = {SITRO_CHECK_EXE}});
    EXPECT_EQ(snapshot(site), before) << "the check changed a file";
    // The first newline must also be the last character, which means exactly one line on the error
    // stream. The findings go to standard output, so the two can be compared apart.
    EXPECT_TRUE(checked.err.starts_with("checked ") && checked.err.find('\n') + 1 == checked.err.size())
        << "not one closing line: " << checked.err;
    return checked;
}

// Writes the base site with the given faults worked into it. All changes are made in memory first
// and the files are written at the end, so several faults can edit one file, each seeing the text
// the ones before it left. An empty list gives the base site itself.
void writeSite(const SiteDir& site, const std::vector<const BrokenSite*>& faults) {
    std::map<std::string, std::string> files = baseSite;
    for (const BrokenSite* fault : faults) {
        for (const Edit& edit : fault->edits) {
            // A file name that is not in the base site creates an empty entry here; the search
            // below then finds nothing and the test reports it.
            std::string& text = files[edit.file];
            const size_t at = text.find(edit.from);
            // An edit that matches nothing would leave the site sound and make the case test
            // something else. The assertion leaves only this function, before any file is written;
            // the calling test goes on.
            ASSERT_NE(at, std::string::npos) << fault->name << ": " << edit.from;
            text.replace(at, edit.from.size(), edit.to);
        }
        // Added files come after the edits of their own fault and replace a base file of the same
        // name.
        for (const auto& [path, content] : fault->added) files[path] = content;
    }
    for (const auto& [path, content] : files) site.write(path, content);
}

// Derives the exit status from the expected text, so no entry has to state it. Lines marked ":
// note: " do not count as errors. No lines, or notes alone, give 0; a single other line gives 1.
int expectedStatus(const std::string& expected) {
    std::istringstream lines(expected);
    for (std::string line; std::getline(lines, line);)
        if (line.find(": note: ") == std::string::npos) return 1;
    return 0;
}

// Changes the first occurrence only. from must occur in text: with no match the position is npos
// and replace throws, here while the constants are being initialised.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// The lines stand in the order the checker prints them: sitro.json first, then the other inputs,
// then the built pages, by line within a file. One fault can cost several lines. A missing
// thumbnail keeps public/index.html from being written, so its own error is followed by the "Home"
// links of a.html and b.html that now lead nowhere, and by the page that was not built. An empty
// expected text means the change must not be reported at all, as with a single quote inside a
// double-quoted attribute.
const BrokenSite brokenSites[] = {
    // The configuration's members.
    {"a member that matches no key",
     {{json, "\"relativePath\"", "\"relativPath\""}},
     {},
     {},
     "sitro-input/sitro.json:5: \"relativPath\": unknown member, did you mean \"relativePath\"?\n"},
    {"a post member that matches no key",
     {{json, "\"metadescr\": \"Second\"", "\"metadesc\": \"Second\""}},
     {},
     {},
     "sitro-input/sitro.json:12: post 2: \"metadesc\": unknown member, did you mean \"metadescr\"?\n"
     "sitro-input/sitro.json:12: note: post 2: \"metadescr\" is empty: search results and link previews show no "
     "description of the post\n"},
    {"a value of the wrong kind",
     {{json, "\"title\": \"Blog\"", "\"TITLE\": 7"}},
     {},
     {},
     "sitro-input/sitro.json:2: \"TITLE\": a number where a string belongs; sitro skips it\n"},
    {"a post value of the wrong kind",
     {{json, "\"metadescr\": \"Second\"", "\"metadescr\": [\"Second\"]"}},
     {},
     {},
     "sitro-input/sitro.json:12: post 2: \"metadescr\": an array where a string belongs; sitro skips it\n"
     "sitro-input/sitro.json:12: note: post 2: \"metadescr\" is empty: search results and link previews show no "
     "description of the post\n"},
    {"a list of the wrong kind",
     {{json, "\"copyRaw\": [\"img.png\", \"style.css\"]", "\"copyRaw\": \"img.png\""}},
     {},
     {},
     "sitro-input/sitro.json:3: \"metaimg\": no file public/img.png\n"
     "sitro-input/sitro.json:11: post 1: \"metaimg\": no file public/img.png\n"
     "sitro-input/sitro.json:12: post 2: \"metaimg\": no file public/img.png\n"
     "sitro-input/sitro.json:14: \"copyRaw\": a string where an array belongs; sitro skips it\n"
     "public/a.html:7: href \"style.css\" leads to no file (public/style.css)\n"
     "public/a.html:11: src \"img.png\" leads to no file (public/img.png)\n"
     "public/b.html:7: href \"style.css\" leads to no file (public/style.css)\n"
     "public/index.html:7: href \"style.css\" leads to no file (public/style.css)\n"},
    {"a post that is no object",
     {{json, "\"posts\": [", "\"posts\": [\"c.md\","}},
     {},
     {},
     "sitro-input/sitro.json:10: post 1: a string where an object belongs; sitro makes it a post with every member "
     "empty\n"
     "public/.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"
     "public/a.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/b.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/index.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"},
    // The line of an element that opens a line is its own, not the one before.
    {"a post that is no object, on a line of its own",
     {{json, "\"posts\": [", "\"posts\": [\n[],"}},
     {},
     {},
     "sitro-input/sitro.json:11: post 1: an array where an object belongs; sitro makes it a post with every member "
     "empty\n"
     "public/.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"
     "public/a.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/b.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/index.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"},
    {"a raw entry that is no string",
     {{json, "\"style.css\"]", "\"style.css\", null]"}},
     {},
     {},
     "sitro-input/sitro.json:14: \"copyRaw\" entry 3: null where a string belongs; sitro refuses it, since it names "
     "all of sitro-input/\n"},
    {"no JSON",
     {{json, "\"Blog\",", "\"Blog\""}},
     {},
     {},
     "sitro-input/sitro.json:2: not well-formed JSON, so sitro reads nothing from it: Missing a comma or '}' after an "
     "object member.\n"},
    {"no object",
     {{json, "{\n  \"title\"", "[{\n  \"title\""}, {json, "]\n}\n", "]\n}]\n"}},
     {},
     {},
     "sitro-input/sitro.json:1: the configuration is an array, not an object; sitro reads nothing from it\n"},
    {"a list given twice: the later one counts",
     {{json, "\"posts\": [", "\"posts\": [{\"md\": 5}],\n  \"posts\": ["}, {json, "\"b.thumb.md\"", "\"c.thumb.md\""}},
     {},
     {},
     "sitro-input/sitro.json:10: post 1: \"md\": a number where a string belongs; sitro skips it\n"
     "sitro-input/sitro.json:13: post 2: \"thumb\": open sitro-input/posts/c.thumb.md: no such file or directory\n"
     "sitro-input/posts/b.thumb.md:1: note: no post lists this thumbnail\n"
     "public/a.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/b.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/index.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"},
    // Inputs that are missing or lead out of the input folder.
    {"a thumbnail that does not exist",
     {{json, "\"b.thumb.md\"", "\"c.thumb.md\""}},
     {},
     {},
     "sitro-input/sitro.json:12: post 2: \"thumb\": open sitro-input/posts/c.thumb.md: no such file or directory\n"
     "sitro-input/posts/b.thumb.md:1: note: no post lists this thumbnail\n"
     "public/a.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/b.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/index.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"},
    {"a post without a Markdown file",
     {{json, "\"md\": \"b.md\", ", ""}},
     {},
     {},
     "sitro-input/sitro.json:12: post 2: \"md\" is not given, so sitro reads sitro-input/posts/ in its place\n"
     "sitro-input/posts/b.md:1: note: no post lists this file (a draft?)\n"
     "public/.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"
     "public/a.html:11: href \"b.html#more\" leads to no file (public/b.html)\n"
     "public/index.html:13: href \"./.html\" leads to no file (public/.html)\n"},
    {"a raw entry that does not exist",
     {{json, "\"style.css\"]", "\"style.css\", \"fonts\"]"}},
     {},
     {},
     "sitro-input/sitro.json:14: \"copyRaw\" entry 3: sitro-input/fonts does not exist\n"},
    {"a raw entry out of the input folder",
     {{json, "\"img.png\", \"style.css\"", "\"../img.png\", \"style.css\""}},
     {{"img.png", "png"}},
     {},
     "sitro-input/sitro.json:14: \"copyRaw\" entry 1: \"../img.png\" leads out of sitro-input/ through ..\n"},
    {"a post out of the input folder",
     {{json, "\"b.thumb.md\"", "\"../../b.thumb.md\""}},
     {{"b.thumb.md", "Beta\n"}},
     {},
     "sitro-input/sitro.json:12: post 2: \"thumb\": \"posts/../../b.thumb.md\" leads out of sitro-input/ through ..\n"
     "sitro-input/posts/b.thumb.md:1: note: no post lists this thumbnail\n"},
    {"a template that does not exist",
     {{json, "\"thumb.html\"", "\"thumbs.html\""}},
     {},
     {},
     "sitro-input/sitro.json:9: \"postThumbTemplate\": open sitro-input/thumbs.html: no such file or directory\n"
     "public/a.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/b.html:8: href \"index.html#top\" leads to no file (public/index.html)\n"
     "public/index.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"},
    // What pages and templates fill in.
    {"a [sitro-...] token that is no placeholder",
     {{"sitro-input/page.html", "</head>", "[sitro-date]</head>"}},
     {},
     {},
     "sitro-input/page.html:8: [sitro-date] is no placeholder of this template\n"},
    {"a page placeholder in the thumbnail template",
     {{"sitro-input/thumb.html", "</div>", "[sitro-title]</div>"}},
     {},
     {},
     "sitro-input/thumb.html:3: [sitro-title] is no placeholder of this template\n"},
    {"a description with the quote of its attribute",
     {{json, "\"First\"", "\"The \\\"first\\\"\""}},
     {},
     {},
     "sitro-input/sitro.json:11: post 1: \"metadescr\" holds \", which ends the attribute it fills at "
     "sitro-input/page.html:3\n"},
    {"a site title with the quote of its attribute",
     {{json, "\"Blog\"", "\"Bob's\""}},
     {},
     {},
     "sitro-input/sitro.json:2: \"title\" holds ', which ends the attribute it fills at sitro-input/page.html:4\n"},
    {"a title with the quote of its attribute",
     {{"sitro-input/posts/b.md", "# Beta", "# Bob's"}},
     {},
     {},
     "sitro-input/posts/b.md:1: the title holds ', which ends the attribute it fills at sitro-input/page.html:4\n"},
    {"a quote its attribute does not use", {{json, "\"About things\"", "\"About 'things'\""}}, {}, {}, ""},
    {"a page name that a link must encode",
     {{json, "\"b.md\"", "\"b c.md\""}, {"sitro-input/posts/a.md", "b.html#more", "b%20c.html#more"}},
     {{"sitro-input/posts/b c.md", "# Beta\n\n## More {#more}\n"}},
     {},
     "sitro-input/sitro.json:12: post 2: \"md\": the page name \"b c\" holds a blank, which a link must "
     "percent-encode\n"
     "sitro-input/posts/b.md:1: note: no post lists this file (a draft?)\n"},
    {"two posts with one page",
     {{json, "\"md\": \"b.md\"", "\"md\": \"a.b.md\""}},
     {{"sitro-input/posts/a.b.md", "# B\n"}},
     {},
     "sitro-input/sitro.json:12: post 2: \"md\": public/a.html is already the page of post 1; sitro writes no page for "
     "this post\n"
     "sitro-input/posts/b.md:1: note: no post lists this file (a draft?)\n"
     "public/a.html:11: href \"b.html#more\" leads to no file (public/b.html)\n"},
    {"a post named index",
     {{json, "\"md\": \"b.md\"", "\"md\": \"index.md\""}},
     {{"sitro-input/posts/index.md", "# B\n"}},
     {},
     "sitro-input/sitro.json:12: post 2: \"md\": public/index.html is already the index page; sitro writes no page for "
     "this post\n"
     "sitro-input/posts/b.md:1: note: no post lists this file (a draft?)\n"
     "public/a.html:11: href \"b.html#more\" leads to no file (public/b.html)\n"},
    {"a raw entry that replaces a page",
     {{json, "\"style.css\"]", "\"style.css\", \"old/index.html\"]"}},
     {{"sitro-input/old/index.html", "<p>old</p>\n"}},
     {},
     "sitro-input/sitro.json:14: \"copyRaw\" entry 3: \"old/index.html\" replaces the page public/index.html\n"},
    // Line ends.
    {"a Markdown file saved with CRLF",
     {{"sitro-input/posts/b.md", "\n\n## More", "\r\n\r\n## More"}},
     {},
     {},
     "sitro-input/posts/b.md:1: carriage return before the line feed (a file saved with CRLF line ends): lists, tables "
     "and fences in it are not recognised\n"},
    {"a template saved with CRLF",
     {{"sitro-input/page.html", "style.css\">", "style.css\">\r"}},
     {},
     {},
     "sitro-input/page.html:7: carriage return before the line feed (a file saved with CRLF line ends)\n"},
    {"a configuration saved with CRLF",
     {{json, "\"posts\": [\n", "\"posts\": [\r\n"}},
     {},
     {},
     "sitro-input/sitro.json:10: carriage return before the line feed (a file saved with CRLF line ends)\n"},
    // Links of the built pages.
    {"a template link to no file",
     {{"sitro-input/page.html", "href=\"style.css\"", "href=\"site.css\""}},
     {},
     {},
     "public/a.html:7: href \"site.css\" leads to no file (public/site.css)\n"
     "public/b.html:7: href \"site.css\" leads to no file (public/site.css)\n"
     "public/index.html:7: href \"site.css\" leads to no file (public/site.css)\n"},
    {"a fragment that names no id",
     {{"sitro-input/posts/a.md", "b.html#more", "b.html#less"}},
     {},
     {},
     "public/a.html:11: href \"b.html#less\": no id \"less\" in public/b.html\n"},
    {"fragments on the same page: ids are case-sensitive, #top alone is always there",
     {{"sitro-input/posts/b.md", "(#top)", "(#More), [this](#topics)"}},
     {},
     {},
     "public/b.html:13: href \"#More\": no id \"More\" in public/b.html\n"
     "public/b.html:13: href \"#topics\": no id \"topics\" in public/b.html\n"},
    {"an image of a post with no file",
     {{"sitro-input/posts/a.md", "(img.png)", "(images/cat.png)"}},
     {},
     {},
     "public/a.html:11: src \"images/cat.png\" leads to no file (public/images/cat.png)\n"},
    {"a srcset address with no file",
     {{"sitro-input/posts/a.md", "\n", "\n<img srcset=\"img.png 1x, img@2x.png 2x\">\n"}},
     {},
     {},
     "public/a.html:11: srcset \"img@2x.png\" leads to no file (public/img@2x.png)\n"},
    {"a link out of the output folder",
     {{"sitro-input/posts/a.md", "b.html#more", "../b.html"}},
     {},
     {},
     "public/a.html:11: href \"../b.html\" leads out of public/\n"},
    {"links from the root of a site with a path",
     {{json, "\"relativePath\": \".\"", "\"relativePath\": \"\""},
      {json, "\"https://blog.example\"", "\"https://blog.example/blog/\""}},
     {},
     {},
     "sitro-input/sitro.json:7: note: \"absoluteUrl\" \"https://blog.example/blog/\" ends in \"/\", so the pages' "
     "own addresses ([sitro-link], [sitro-img]) hold \"//\"; write it without the final \"/\"\n"
     "public/index.html:9: href \"/a.html\" leads out of the site at https://blog.example/blog/\n"
     "public/index.html:13: href \"/b.html\" leads out of the site at https://blog.example/blog/\n"},
    {"an address of the site with no page",
     {{"sitro-input/posts/a.md", "b.html#more", "https://blog.example/c.html"}},
     {},
     {},
     "public/a.html:11: href \"https://blog.example/c.html\" leads to no file (public/c.html)\n"},
    {"a post image with no file",
     {{json, "\"metaimg\": \"img.png\", \"metadescr\": \"Second\"",
       "\"metaimg\": \"beta.png\", \"metadescr\": \"Second\""}},
     {},
     {},
     "sitro-input/sitro.json:12: post 2: \"metaimg\": no file public/beta.png\n"},
    {"a site image with no file",
     {{json, "\"metaimg\": \"img.png\",\n", "\"metaimg\": \"cover.png\",\n"}},
     {},
     {},
     "sitro-input/sitro.json:3: \"metaimg\": no file public/cover.png\n"},
    {"a site not built",
     {},
     {},
     {},
     "public/a.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"
     "public/b.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n"
     "public/index.html:1: not built: run sitro (it writes no page whose inputs it cannot all read)\n",
     false},
    // Notes.
    {"a draft",
     {},
     {{"sitro-input/posts/c.md", "# Soon\n"}},
     {},
     "sitro-input/posts/c.md:1: note: no post lists this file (a draft?)\n"},
    {"a stale page",
     {},
     {},
     {{"public/old.html", "<p>old</p>\n"}, {"public/feed.xml", "<rss/>\n"}},
     "public/old.html:1: note: this configuration no longer writes this file\n"},
    {"a thumbnail that no post lists",
     {},
     {{"sitro-input/posts/c.thumb.md", "Soon\n"}},
     {},
     "sitro-input/posts/c.thumb.md:1: note: no post lists this thumbnail\n"},
    {"a post without a description",
     {{json, "\"metadescr\": \"Second\"", "\"metadescr\": \"\""}},
     {},
     {},
     "sitro-input/sitro.json:12: note: post 2: \"metadescr\" is empty: search results and link previews show no "
     "description of the post\n"},
    {"the text sitro-new wrote, left in a post and a thumbnail",
     {{"sitro-input/posts/b.md", "Back to", "Write the post here, in Markdown.\n\nBack to"},
      {"sitro-input/posts/b.thumb.md", "Beta\n", "## Beta\n\nA line or two for the index page.\n"}},
     {},
     {},
     "sitro-input/posts/b.md:5: note: the text that sitro-new wrote for you to replace is still here\n"
     "sitro-input/posts/b.thumb.md:3: note: the text that sitro-new wrote for you to replace is still here\n"},
    {"dates that sitro-feed cannot use",
     {},
     {{"sitro-input/sitro.dates", "# when\n2026-01-01 a.md\n2026-13-01 b.md\n2026-01-01 z.md\n"}},
     {},
     "sitro-input/sitro.dates:3: 2026-13-01 is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or "
     "2026-12-20T09:30:00+01:00; sitro-feed leaves the feed as it was until this is mended\n"
     "sitro-input/sitro.dates:4: no post has the md z.md; sitro-feed leaves the feed as it was until this is "
     "mended\n"},
    // The site's address.
    {"a site address with a query",
     {{json, "\"https://blog.example\"", "\"https://blog.example/?lang=en\""}},
     {},
     {},
     "sitro-input/sitro.json:7: \"absoluteUrl\" \"https://blog.example/?lang=en\" holds a query (\"?\"): every "
     "address joined to it would fall inside the query\n"},
    {"a site address with a bad port",
     {{json, "\"https://blog.example\"", "\"https://blog.example:80a\""}},
     {},
     {},
     "sitro-input/sitro.json:7: \"absoluteUrl\" \"https://blog.example:80a\" has the port \"80a\", which is no "
     "number from 0 to 65535\n"},
    {"a site address with a final slash",
     {{json, "\"https://blog.example\"", "\"https://blog.example/\""}},
     {},
     {},
     "sitro-input/sitro.json:7: note: \"absoluteUrl\" \"https://blog.example/\" ends in \"/\", so the pages' own "
     "addresses ([sitro-link], [sitro-img]) hold \"//\"; write it without the final \"/\"\n"},
    {"the starter's address",
     {{json, "\"https://blog.example\"", "\"https://blog.example.com\""}},
     {},
     {},
     "sitro-input/sitro.json:7: note: \"absoluteUrl\" \"https://blog.example.com\" is still the starter's example "
     "address: set it to the blog's own\n"},
    // Pages that do not show what their inputs say.
    {"a post changed after the build",
     {},
     {},
     {{"sitro-input/posts/a.md", "# Alpha, again\n"}},
     "public/a.html:1: not rebuilt since sitro-input/posts/a.md changed: run sitro\n"},
    {"the configuration changed after the build",
     {},
     {},
     {{"sitro-input/style.css", "p {}\n"},
      {"sitro-input/sitro.json", replaced(baseSite.at(json), "\"Blog\"", "\"Blog, renamed\"")}},
     "public/a.html:1: not rebuilt since sitro-input/sitro.json changed: run sitro\n"
     "public/b.html:1: not rebuilt since sitro-input/sitro.json changed: run sitro\n"
     "public/index.html:1: not rebuilt since sitro-input/sitro.json changed: run sitro\n"},
    // Saved again unchanged: every page already shows what sitro would write.
    {"the configuration saved again after the build",
     {},
     {},
     {{"sitro-input/sitro.json", baseSite.at(json)}, {"sitro-input/posts/a.md", baseSite.at("sitro-input/posts/a.md")}},
     ""},
    {"a comment that is never closed",
     {{"sitro-input/posts/a.md", "\n\nSee", "\n\n<div class=\"note\">\n<!-- to do: the rest\n</div>\n\nSee"}},
     {},
     {},
     "public/a.html:12: \"<!--\" is never closed: browsers show nothing of the page after it\n"},
    {"links under a <base>",
     {{json, "\"style.css\"]", "\"style.css\", \"old\"]"}},
     {{"sitro-input/old/up.html", "<base href=\"../\"><a href=\"a.html#more\">a</a> <a href=\"b.html#more\">b</a>\n"},
      {"sitro-input/old/below.html",
       "<base href=\"https://blog.example/old\"><a href=\"a.html\">a</a> <a href=\"old/up.html\">up</a>\n"},
      {"sitro-input/old/away.html",
       "<base href=\"https://other.example/\"><a href=\"c.html\">c</a> <a href=\"/d.html\">d</a>\n"
       "<a href=\"https://blog.example/e.html\">e</a>\n"}},
     {},
     "public/old/away.html:2: href \"https://blog.example/e.html\" leads to no file (public/e.html)\n"
     "public/old/up.html:1: href \"a.html#more\": no id \"more\" in public/a.html\n"},
    {"a link to the feed before sitro-feed has run",
     {{"sitro-input/page.html", "</head>", "<link rel=\"alternate\" href=\"https://blog.example/feed.xml\"></head>"}},
     {},
     {},
     "public/a.html:8: note: href \"https://blog.example/feed.xml\" leads to public/feed.xml, which sitro-feed "
     "writes: run sitro-feed\n"
     "public/b.html:8: note: href \"https://blog.example/feed.xml\" leads to public/feed.xml, which sitro-feed "
     "writes: run sitro-feed\n"
     "public/index.html:8: note: href \"https://blog.example/feed.xml\" leads to public/feed.xml, which sitro-feed "
     "writes: run sitro-feed\n"},
};

// The ground for the cases after it: if the unbroken site gave a line of its own, that line would
// turn up in nearly every expected text.
TEST(SiteCheck, BaseSiteChecksClean) {
    SiteDir site;
    writeSite(site, {});
    const RunResult checked = buildAndCheck(site);
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.exitStatus, 0);
}

TEST(SiteCheck, EachFaultGivesItsLines) {
    for (const BrokenSite& fault : brokenSites) {
        // A new folder per fault, so that pages and copies built for one cannot hide a missing
        // file in the next.
        SiteDir site;
        writeSite(site, {&fault});
        for (const auto& [path, content] : fault.added) site.write(path, content);
        const RunResult checked = buildAndCheck(site, fault.addedLater, fault.built);
        // The whole output is compared, so a line too many fails as surely as a missing one. The
        // name in the message tells which entry of the table it was.
        EXPECT_EQ(checked.out, fault.expected) << fault.name;
        EXPECT_EQ(checked.exitStatus, expectedStatus(fault.expected)) << fault.name;
    }
}

// Finds an entry by its name, so tests can reuse faults without depending on their place in the
// table. The pointer leads into the table itself and stays valid for the whole run.
const BrokenSite* brokenSite(std::string_view name) {
    for (const BrokenSite& fault : brokenSites)
        if (fault.name == name) return &fault;
    // A mistyped name fails the test but still returns an entry, so callers can follow the pointer
    // without a null check.
    ADD_FAILURE() << "no broken site " << name;
    return &brokenSites[0];
}

TEST(SiteCheck, EveryFaultAtOnceInAStableOrder) {
    // The names are also the order in which the edits are applied, and each one must still find
    // its text after those before it. The two faults of b.md, the title and the line ends, touch
    // neighbouring text without overlapping.
    std::vector<const BrokenSite*> faults;
    for (const char* name :
         {"a member that matches no key", "a value of the wrong kind", "a thumbnail that does not exist",
          "a raw entry out of the input folder", "a raw entry that replaces a page", "a template that does not exist",
          "a [sitro-...] token that is no placeholder", "a description with the quote of its attribute",
          "a title with the quote of its attribute", "a Markdown file saved with CRLF", "a template saved with CRLF",
          "a fragment that names no id",
          "fragments on the same page: ids are case-sensitive, #top alone is always there",
          "an image of a post with no file", "a srcset address with no file", "a site image with no file",
          "a post image with no file", "a draft", "a stale page"})
        faults.push_back(brokenSite(name));
    SiteDir site;
    writeSite(site, faults);
    for (const BrokenSite* fault : faults)
        for (const auto& [path, content] : fault->added) site.write(path, content);
    // Only this fault has files to add after the build. It brings old.html and feed.xml, and only
    // old.html is reported as no longer written.
    const RunResult first = buildAndCheck(site, brokenSite("a stale page")->addedLater);
    EXPECT_EQ(
        first.out,
        "sitro-input/sitro.json:2: \"TITLE\": a number where a string belongs; sitro skips it\n"
        "sitro-input/sitro.json:3: \"metaimg\": no file public/cover.png\n"
        "sitro-input/sitro.json:5: \"relativPath\": unknown member, did you mean \"relativePath\"?\n"
        "sitro-input/sitro.json:9: \"postThumbTemplate\": open sitro-input/thumbs.html: no such file or directory\n"
        "sitro-input/sitro.json:11: post 1: \"metadescr\" holds \", which ends the attribute it fills at "
        "sitro-input/page.html:3\n"
        "sitro-input/sitro.json:12: post 2: \"thumb\": open sitro-input/posts/c.thumb.md: no such file or directory\n"
        "sitro-input/sitro.json:12: post 2: \"metaimg\": no file public/beta.png\n"
        "sitro-input/sitro.json:14: \"copyRaw\" entry 1: \"../img.png\" leads out of sitro-input/ through ..\n"
        "sitro-input/sitro.json:14: \"copyRaw\" entry 3: \"old/index.html\" replaces the page public/index.html\n"
        "sitro-input/page.html:7: carriage return before the line feed (a file saved with CRLF line ends)\n"
        "sitro-input/page.html:8: [sitro-date] is no placeholder of this template\n"
        "sitro-input/posts/b.md:1: carriage return before the line feed (a file saved with CRLF line ends): lists, "
        "tables and fences in it are not recognised\n"
        "sitro-input/posts/b.md:1: the title holds ', which ends the attribute it fills at sitro-input/page.html:4\n"
        "sitro-input/posts/b.thumb.md:1: note: no post lists this thumbnail\n"
        "sitro-input/posts/c.md:1: note: no post lists this file (a draft?)\n"
        "public/a.html:11: srcset \"img@2x.png\" leads to no file (public/img@2x.png)\n"
        "public/a.html:13: href \"b.html#less\": no id \"less\" in public/b.html\n"
        "public/a.html:13: src \"images/cat.png\" leads to no file (public/images/cat.png)\n"
        "public/b.html:15: href \"#More\": no id \"More\" in public/b.html\n"
        "public/b.html:15: href \"#topics\": no id \"topics\" in public/b.html\n"
        "public/old.html:1: note: this configuration no longer writes this file\n");
    EXPECT_EQ(first.exitStatus, 1);
    // Checked again without a build in between: neither the findings nor their order may change
    // from run to run.
    EXPECT_EQ(site.run({.command = {SITRO_CHECK_EXE}}).out, first.out);
}

TEST(SiteCheck, ClosingLineCountsEveryKindAndMaxCapsTheListing) {
    SiteDir site;
    // The template's bad link appears in all 3 pages and the bad fragment in one, which makes 3
    // broken links and 1 missing id, so 4 errors. The draft is the single note.
    writeSite(site, {brokenSite("a template link to no file"), brokenSite("a fragment that names no id"),
                     brokenSite("a draft")});
    for (const auto& [path, content] : brokenSite("a draft")->added) site.write(path, content);
    const RunResult all = buildAndCheck(site);
    // The 15 links are 3 from the template in each of the 3 pages (canonical, stylesheet and
    // "Home") and 2 more in the content of each: a link and an image in a.html, two links in
    // b.html, two anchors in index.html.
    EXPECT_EQ(all.err,
              "checked 3 pages, 15 links: 4 errors (broken links: 3, missing ids: 1), 1 note (drafts: 1)\n");
    // The cap counts per kind, not over the whole list: with 1, the first draft, the first broken
    // link and the first missing id are listed. Of 5 findings 3 remain, and the 2 left out are the
    // other broken links.
    const std::string capped =
        "sitro-input/posts/c.md:1: note: no post lists this file (a draft?)\n"
        "public/a.html:7: href \"site.css\" leads to no file (public/site.css)\n"
        "public/a.html:11: href \"b.html#less\": no id \"less\" in public/b.html\n";
    // Both spellings of the option, as two arguments and as one, must give the same result.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--max", "1"}, {"--max=1"}}) {
        std::vector<std::string> command = {SITRO_CHECK_EXE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const RunResult result = site.run({.command = command});
        EXPECT_EQ(result.out, capped);
        // The totals still count everything that was found; the cap changes only what is listed,
        // and the line says how many were held back and why.
        EXPECT_EQ(result.err,
                  "checked 3 pages, 15 links: 4 errors (broken links: 3, missing ids: 1), 1 note (drafts: 1); "
                  "2 not listed (--max 1)\n");
        EXPECT_EQ(result.exitStatus, 1);
    }
    // Zero is a valid cap that lists nothing, unlike the negative number refused below.
    EXPECT_EQ(site.run({.command = {SITRO_CHECK_EXE, "--max", "0"}}).out, "");

    SiteDir clean;
    writeSite(clean, {});
    // The same 15 links as in the broken site, because its faults only changed where links lead
    // and added none.
    EXPECT_EQ(buildAndCheck(clean).err, "checked 3 pages, 15 links: no problems\n");
    // In turn: the option without its number, a value that is no number, a negative one, and an
    // option that does not exist.
    for (const char* wrong : {"--max", "--max=x", "--max=-1", "--many"}) {
        const RunResult result = clean.run({.command = {SITRO_CHECK_EXE, wrong}});
        EXPECT_NE(result.exitStatus, 0) << wrong;
        // Nothing on standard output, so a script that reads the findings cannot take a refused
        // call for a clean site by a partial list.
        EXPECT_EQ(result.out, "") << wrong;
        EXPECT_TRUE(result.err.starts_with("sitro-check: ")) << wrong << ": " << result.err;
    }
}

TEST(SiteCheck, FreshStarterPassesWithNotesOfWhatIsLeftToFillIn) {
    SiteDir site;
    // Follows a new blog through its first steps with the real programs: create, build, check,
    // feed, new post, check, rebuild, check. Each step relies on the files the one before it left
    // in the folder.
    ASSERT_EQ(site.run({.command = {SITRO_INIT_EXE}}).exitStatus, 0);
    ASSERT_EQ(site.run().exitStatus, 0);
    // Expected in both full outputs below, since nothing in this test changes the address.
    const std::string starterNote =
        "sitro-input/sitro.json:7: note: \"absoluteUrl\" \"https://blog.example.com\" is still the starter's "
        "example address: set it to the blog's own\n";
    // The starter's pages link the feed, which only sitro-feed writes.
    const RunResult fresh = site.run({.command = {SITRO_CHECK_EXE}});
    // The feed is linked from the template, so the index and the one starter post each give a
    // note. A missing feed is a note and not a broken link because another program is to write it,
    // and with notes alone the exit status stays 0.
    EXPECT_EQ(fresh.out, starterNote +
                             "public/index.html:12: note: href \"feed.xml\" leads to public/feed.xml, which "
                             "sitro-feed writes: run sitro-feed\n"
                             "public/welcome.html:12: note: href \"feed.xml\" leads to public/feed.xml, which "
                             "sitro-feed writes: run sitro-feed\n");
    EXPECT_EQ(fresh.exitStatus, 0);
    // Writes public/feed.xml, after which the two notes about it must be gone; the last check of
    // this test expects none.
    EXPECT_EQ(site.run({.command = {SITRO_FEED_EXE}}).exitStatus, 0);

    // Adds the post to sitro.json and writes its two Markdown files, but builds nothing, so the
    // existing pages are now behind their configuration.
    ASSERT_EQ(site.run({.command = {SITRO_NEW_EXE, "second", "A second post"}}).exitStatus, 0);
    const RunResult unbuilt = site.run({.command = {SITRO_CHECK_EXE}});
    // Only the line about the index page is looked for, as the new post brings further lines of
    // its own at this point. A page that is out of date is an error, so the status is 1.
    EXPECT_NE(unbuilt.out.find("public/index.html:1: not rebuilt since sitro-input/sitro.json changed: run sitro\n"),
              std::string::npos)
        << unbuilt.out;
    EXPECT_EQ(unbuilt.exitStatus, 1);
    ASSERT_EQ(site.run().exitStatus, 0);
    const RunResult added = site.run({.command = {SITRO_CHECK_EXE}});
    // The rebuild clears the error. What is left is for the author to fill in: the empty
    // description of the new post and the sample text in its page and its thumbnail. These are
    // notes, so the status is 0 again.
    EXPECT_EQ(added.out, starterNote +
                             "sitro-input/sitro.json:21: note: post 2: \"metadescr\" is empty: search results and "
                             "link previews show no description of the post\n"
                             "sitro-input/posts/second.md:5: note: the text that sitro-new wrote for you to replace "
                             "is still here\n"
                             "sitro-input/posts/second.thumb.md:3: note: the text that sitro-new wrote for you to "
                             "replace is still here\n");
    EXPECT_EQ(added.exitStatus, 0);
}

TEST(SiteCheck, ExampleSiteChecksClean) {
    SiteDir site;
    // The example is copied into the test's own folder, so that building it writes no public/ into
    // the source tree and the picture removed below is only the copy.
    fs::copy(fs::path(SITRO_SOURCE_DIR) / "example/sitro-input", site.root / "sitro-input",
             fs::copy_options::recursive);
    const RunResult checked = buildAndCheck(site);
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.exitStatus, 0);

    // A picture taken out of a raw folder stays behind from the last build.
    fs::remove(site.root / "sitro-input/images/loaf.png");
    // No build comes before this check. The copy in public/images/ has lost its source, and the
    // checker must notice that inside a folder that copyRaw names as a whole, not just for pages.
    const RunResult later = site.run({.command = {SITRO_CHECK_EXE}});
    EXPECT_EQ(later.out, "public/images/loaf.png:1: note: this configuration no longer writes this file\n");
    // A leftover file breaks nothing a reader sees, so it is a note and does not fail the check.
    EXPECT_EQ(later.exitStatus, 0);
}

}  // namespace
