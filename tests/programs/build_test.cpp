// Whole runs of the generator: what it prints, which pages it writes and what
// they hold.

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "support.h"

namespace {

using namespace site_test;

// The summary, image and link stand side by side on one line, so an expected page shows which
// value landed in which slot. With nothing configured but a title the line comes out as "<meta  /
// >": an empty summary, a lone "/" for the image, an empty link.
const std::string pageTemplate =
    "<title>[sitro-title]</title>\n"
    "<meta [sitro-summary] [sitro-img] [sitro-link]>\n"
    "[sitro-content]\n";

// googletest builds a new fixture object for each test, so a test may overwrite or remove any of
// these inputs without touching what the next one sees. SetUp only writes inputs; a test has to
// run the generator itself before it can read anything below public/.
class Blog : public ::testing::Test {
  protected:
    void SetUp() override {
        // The two posts differ on purpose. "second.post.md" has two dots, and its page is
        // public/second.html, because the name is cut at the first dot. postsDir is put before
        // both "thumb" and "md". copyRaw names a file, a folder and a name with blanks and a
        // percent sign, which must reach the copy unharmed.
        site.writeInput("sitro.json", R"({
      "title": "My Blog", "metaimg": "logo.png", "metadescr": "All about things",
      "relativePath": "/blog", "postsDir": "posts", "absoluteUrl": "https://example.org",
      "indexTemplate": "page.html", "postThumbTemplate": "thumb.html",
      "posts": [
        {"thumb": "first.thumb.md", "md": "first.md", "metaimg": "first.png", "metadescr": "The first"},
        {"thumb": "second.thumb.md", "md": "second.post.md", "metaimg": "2.png", "metadescr": "The second"}
      ],
      "copyRaw": ["style.css", "images", "odd name 100%.txt"]
    })");
        site.writeInput("page.html", pageTemplate);
        site.writeInput("thumb.html", "<div>[sitro-index-post-template]</div>");
        site.writeInput("posts/first.thumb.md", "First *thumb*");
        site.writeInput("posts/first.md", "# Hello\n\nSome text.\n");
        site.writeInput("posts/second.thumb.md", "Second thumb");
        // A second-level heading, so that the title keeps one "#" ("#Again") while the body
        // becomes a plain h2.
        site.writeInput("posts/second.post.md", "## Again\n");
        site.writeInput("style.css", "body {}\n");
        site.writeInput("images/dot.png", "PNG");
        site.writeInput("odd name 100%.txt", "odd");
    }

    SiteDir site;
};

// The post's HTML fills every "[sitro-content]" of the template, however
// many there are and wherever they stand, among the other placeholders.
TEST_F(Blog, PostHtmlFillsEveryContentPlaceholder) {
    // What "# Hello" and "Some text." convert to, including the newline that ends the last block.
    const std::string html = "<h1>Hello</h1>\n\n<p>Some text.</p>\n";
    // Neither template ends in a newline, so the single "\n" at the end of each expected page is
    // the one the generator adds. The second case has text directly against the placeholder on
    // both sides and another placeholder between the two.
    const std::pair<std::string, std::string> cases[] = {
        {"[sitro-content]", html + "\n"},
        {"a[sitro-content]b[sitro-title]\n[sitro-content]", "a" + html + "bHello - My Blog\n" + html + "\n"},
    };
    for (const auto& [page, filled] : cases) {
        // The second round finds the page of the first one in place, so it also shows that a
        // changed template alone is enough to replace a page.
        site.writeInput("page.html", page);
        ASSERT_EQ(site.run().exitStatus, 0);
        EXPECT_EQ(site.read("public/first.html"), filled) << page;
    }
}

TEST_F(Blog, CleanRunPrintsEveryStepAndWritesEveryPage) {
    const RunResult result = site.run();
    // The first line prints the configuration as its values in a fixed order with a blank between
    // them. "posts" is shown as "posts/", with the slash it is joined with. Then comes one line
    // per page, index first and posts in their listed order, and one line per raw entry; a folder
    // is one entry, whatever it holds.
    EXPECT_EQ(result.out, banner +
                              "{My Blog logo.png All about things /blog posts/ https://example.org "
                              "page.html thumb.html [{first.thumb.md first.md first.png The first} "
                              "{second.thumb.md second.post.md 2.png The second}] "
                              "[style.css images odd name 100%.txt]}\n"
                              "public/index.html\n"
                              "public/first.html\n"
                              "public/second.html\n"
                              "copying raw:\n"
                              "sitro-input/style.css --> to --> public/\n"
                              "sitro-input/images --> to --> public/\n"
                              "sitro-input/odd name 100%.txt --> to --> public/\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);

    // The page template ends in a newline, so every page ends in two.
    EXPECT_EQ(site.read("public/index.html"),
              "<title>My Blog</title>\n"
              "<meta All about things https://example.org/logo.png https://example.org>\n"
              "<a href='/blog/first.html'><div><p>First <em>thumb</em></p>\n</div>\n</a>"
              "<a href='/blog/second.html'><div><p>Second thumb</p>\n</div>\n</a>\n\n");
    // The image and link are absoluteUrl, "/" and a name. The relative path "/blog" is not part of
    // them; it shows only in the anchors of the index page. The three final newlines are the one
    // after the paragraph, the template's and the one the generator adds.
    EXPECT_EQ(site.read("public/first.html"),
              "<title>Hello - My Blog</title>\n"
              "<meta The first https://example.org/first.png https://example.org/first.html>\n"
              "<h1>Hello</h1>\n\n<p>Some text.</p>\n\n\n");
    EXPECT_EQ(site.read("public/second.html"),
              "<title>#Again - My Blog</title>\n"
              "<meta The second https://example.org/2.png https://example.org/second.html>\n"
              "<h2>Again</h2>\n\n\n");
    for (const char* page : {"public/index.html", "public/first.html", "public/second.html"})
        EXPECT_EQ(site.mode(page), 0644u) << page;

    EXPECT_EQ(site.read("public/style.css"), "body {}\n");
    EXPECT_EQ(site.read("public/images/dot.png"), "PNG");
    EXPECT_EQ(site.read("public/odd name 100%.txt"), "odd");
}

TEST_F(Blog, SameInputGivesSameBytesAndAnExistingOutputIsOverwritten) {
    const RunResult first = site.run();
    // Kept before the second run, which could replace the file.
    const std::string index = site.read("public/index.html");
    // write() takes a path from the site folder, not from sitro-input/, so this plants wrong
    // content where a page belongs.
    site.write("public/first.html", "stale");
    const RunResult second = site.run();
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(site.read("public/index.html"), index);
    EXPECT_NE(site.read("public/first.html"), "stale");
}

// A page that already holds what the build makes is left alone: same
// file, same time, same console; one whose bytes or mode differ is
// replaced, and a link standing at a page's name gives way to the page.
TEST_F(Blog, ARebuildWritesOnlyThePagesThatDiffer) {
    const RunResult first = site.run();
    ASSERT_EQ(first.exitStatus, 0);
    // The inode tells a file that was replaced from one left alone, and the time with its
    // nanoseconds tells one that was rewritten in place. lstat looks at the name itself, so a link
    // would be stamped as a link and not as the page it leads to.
    const auto stamp = [&](const std::string& page) {
        struct stat info {};
        EXPECT_EQ(lstat((site.root / page).c_str(), &info), 0) << page;
        return std::tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    };
    const std::string pages[] = {"public/index.html", "public/first.html", "public/second.html"};
    std::map<std::string, std::tuple<ino_t, time_t, long>> before;
    for (const std::string& page : pages) before[page] = stamp(page);
    // Kept now because the page is about to be removed; its inputs do not change, so the rebuilt
    // page must equal it.
    const std::string second = site.read("public/second.html");

    const RunResult unchanged = site.run();
    EXPECT_EQ(unchanged.out, first.out);
    EXPECT_EQ(unchanged.err, "");
    for (const std::string& page : pages) EXPECT_EQ(stamp(page), before[page]) << page;

    // Three pages, each differing in one way: first.html in its bytes, index.html only in its mode
    // (the index shows thumbnails, so the new post text leaves its bytes alone), and second.html
    // by being a link.
    site.writeInput("posts/first.md", "# Hello\n\nOther text.\n");
    fs::permissions(site.root / "public/index.html", fs::perms(0600));
    fs::remove(site.root / "public/second.html");
    // The target is relative to public/, so the link leads to the index page. Writing through it
    // would damage index.html and leave the link standing.
    fs::create_symlink("index.html", site.root / "public/second.html");
    const RunResult changed = site.run();
    EXPECT_EQ(changed.out, first.out);
    EXPECT_NE(stamp("public/first.html"), before["public/first.html"]);
    EXPECT_NE(site.read("public/first.html").find("Other text."), std::string::npos);
    EXPECT_NE(stamp("public/index.html"), before["public/index.html"]);
    EXPECT_EQ(site.mode("public/index.html"), 0644u);
    EXPECT_FALSE(fs::is_symlink(site.root / "public/second.html"));
    EXPECT_EQ(site.read("public/second.html"), second);

    // Longer and shorter than the page standing there.
    for (const std::string paragraph : {"Other text, longer.", "Short."}) {
        site.writeInput("posts/first.md", "# Hello\n\n" + paragraph + "\n");
        ASSERT_EQ(site.run().out, first.out);
        EXPECT_TRUE(site.read("public/first.html").ends_with("<p>" + paragraph + "</p>\n\n\n")) << paragraph;
    }
}

// A post may be a page of the same build: it is read as it stands once
// the pages before it are written, however far ahead the build converts.
TEST_F(Blog, APostThatIsAnEarlierPageIsReadAfterThatPageIsWritten) {
    fs::remove(site.root / "sitro-input/posts/second.post.md");
    // The target is resolved from sitro-input/posts/, hence the two "..". No build has run yet, so
    // the link dangles until the first run has written public/first.html.
    fs::create_symlink("../../public/first.html", site.root / "sitro-input/posts/second.post.md");
    ASSERT_EQ(site.run().exitStatus, 0);
    // From here on a first.html of the previous round exists. Reading the second post too early
    // would succeed without any error and carry the old paragraph, which is why the text changes
    // every round.
    for (const std::string paragraph : {"Other text.", "Third text.", "Fourth text."}) {
        site.writeInput("posts/first.md", "# Hello\n\n" + paragraph + "\n");
        ASSERT_EQ(site.run().exitStatus, 0);
        EXPECT_NE(site.read("public/second.html").find("<p>" + paragraph + "</p>"), std::string::npos) << paragraph;
    }
}

TEST_F(Blog, TemplatesFillEveryPlaceholderOnceAndNothingElse) {
    // The title comes twice on one line and the link twice on another, so each occurrence must be
    // filled. The thumbnail's placeholder and an unknown one are not the page template's own and
    // must stay as text.
    site.writeInput("page.html",
                    "[sitro-title]|[sitro-title]\n"
                    "[sitro-link][sitro-img] [sitro-summary][sitro-link]\n"
                    "[sitro-index-post-template] [sitro-unknown] [sitro-content]");
    // No thumbnail placeholder: the anchor wraps the template text alone.
    site.writeInput("thumb.html", "<p>[sitro-content]</p>");
    // Both descriptions contain a placeholder of the page template. A value that has been filled
    // in must not be searched again, so "[sitro-link]" and "[sitro-title]" have to appear
    // literally in the pages.
    site.writeInput("sitro.json", R"({"title": "T", "absoluteUrl": "u", "indexTemplate": "page.html",
      "postThumbTemplate": "thumb.html", "metadescr": "[sitro-link]",
      "posts": [{"thumb": "t.md", "md": "p.md", "metaimg": "i", "metadescr": "[sitro-title] stays"}]})");
    site.writeInput("t.md", "thumb");
    site.writeInput("p.md", "Post");

    EXPECT_EQ(site.run().err, "");
    // On the index page the link is "u" and the image is "u" plus "/" plus an empty metaimg. The
    // template's second line therefore reads "u", "u/", a blank, the literal summary and "u"
    // again: "uu/ [sitro-link]u".
    EXPECT_EQ(site.read("public/index.html"),
              "T|T\n"
              "uu/ [sitro-link]u\n"
              "[sitro-index-post-template] [sitro-unknown] <a href='/p.html'><p>[sitro-content]</p>\n</a>\n");
    EXPECT_EQ(site.read("public/p.html"),
              "Post - T|Post - T\n"
              "u/p.htmlu/i [sitro-title] staysu/p.html\n"
              "[sitro-index-post-template] [sitro-unknown] <p>Post</p>\n\n");
}

TEST_F(Blog, PageNamesAndTitlesComeFromTheMarkdownFile) {
    struct Case {
        std::string md, firstLine, page, title;
    };
    // The page name ends at the first dot, so ".hidden.md" leaves nothing before ".html". A title
    // loses a "# " marker at its start: "## Two" keeps one "#", "# # T" loses both, "###Glued" has
    // no blank and stays whole. A "#" further inside the line stays, and so does a carriage return
    // at its end.
    const std::vector<Case> cases = {
        {"plain", "# Hello", "public/plain.html", "Hello"},
        {"many.dots.md", "## Two", "public/many.html", "#Two"},
        {".hidden.md", "# # T", "public/.html", "T"},
        {"csharp.md", "# Why C# wins", "public/csharp.html", "Why C# wins"},
        {"prose.md", "No heading # here", "public/prose.html", "No heading # here"},
        {"glued.md", "###Glued", "public/glued.html", "###Glued"},
        {"cr.md", "# Title\r", "public/cr.html", "Title\r"},
    };
    std::string posts;
    for (const Case& c : cases) {
        // The comma goes before every entry but the first, since JSON allows none after the last.
        posts += std::string(posts.empty() ? "" : ",") + R"({"thumb": "t.md", "md": ")" + c.md + R"("})";
        site.writeInput(c.md, c.firstLine + "\nbody\n");
    }
    site.writeInput("t.md", "");
    // A template of the title alone makes a post's page nothing but its title, " - B" and the
    // added newline. The index page has the site title without a dash.
    site.writeInput("page.html", "[sitro-title]");
    site.writeInput("thumb.html", "");
    site.writeInput("sitro.json", R"({"title": "B", "indexTemplate": "page.html",
      "postThumbTemplate": "thumb.html", "posts": [)" +
                                      posts + "]}");

    const RunResult result = site.run();
    EXPECT_EQ(result.err, "");
    std::string anchors;
    for (const Case& c : cases) {
        // substr(7) drops "public/", leaving the name that the anchor links to. The empty
        // thumbnail template leaves only the newline between the tags.
        EXPECT_EQ(site.read(c.page), c.title + " - B\n") << c.md;
        // With no relative path every link starts at the root.
        anchors += "<a href='/" + c.page.substr(7) + "'>\n</a>";
    }
    EXPECT_EQ(site.read("public/index.html"), "B\n");
    // A second run with another template shows the anchors, which must stand in the order of the
    // posts.
    site.writeInput("page.html", "[sitro-content]");
    site.run();
    EXPECT_EQ(site.read("public/index.html"), anchors + "\n");
}

TEST_F(Blog, NoPostsGiveAnIndexWithEmptyContent) {
    site.writeInput("sitro.json", R"({"title": "T", "indexTemplate": "page.html", "postThumbTemplate": "thumb.html"})");
    const RunResult result = site.run();
    // Six blanks follow "T": five empty values stand between the title and the index template. An
    // empty postsDir prints as nothing, without the slash that a given one gets.
    EXPECT_EQ(result.out, banner + "{T      page.html thumb.html [] []}\npublic/index.html\ncopying raw:\n");
    EXPECT_EQ(site.read("public/index.html"), "<title>T</title>\n<meta  / >\n\n\n");
}

TEST_F(Blog, PagesWhoseInputsCannotBeReadAreReportedAndLeftAsTheyWere) {
    // A complete build first, so that there are pages which the failing run must leave alone.
    ASSERT_EQ(site.run().exitStatus, 0);
    const std::string index = site.read("public/index.html"), first = site.read("public/first.html");
    fs::remove(site.root / "sitro-input/posts/first.thumb.md");
    fs::remove(site.root / "sitro-input/posts/first.md");
    // The last post changes so that its page shows the run went on after two failures.
    site.writeInput("posts/second.post.md", "## Changed\n");
    const RunResult result = site.run();
    // A missing input is named on a line of its own before the page that needed it, and the page's
    // own line still follows.
    EXPECT_NE(result.out.find("\n"
                              "sitro-input/posts/first.thumb.md\n"
                              "public/index.html\n"  // red: not written
                              "sitro-input/posts/first.md\n"
                              "public/first.html\n"  // red: not written
                              "public/second.html\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(failureMessages(result.err),
              (std::vector<std::string>{"open sitro-input/posts/first.thumb.md: no such file or directory",
                                        "open sitro-input/posts/first.md: no such file or directory"}));
    EXPECT_EQ(site.read("public/index.html"), index);
    EXPECT_EQ(site.read("public/first.html"), first);
    EXPECT_NE(site.read("public/second.html").find("<h2>Changed</h2>"), std::string::npos);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST_F(Blog, TwoPostsNeverWriteOnePageHoweverTheNameIsSpelled) {
    // The page name is cut at the first dot of the whole spelling, so "./.x.md" and ".y.md" both
    // give public/.html. "/x.three.md" gives public//x.html, another spelling of public/x.html.
    // "nodir/x.md" needs a folder in public/ that nothing creates.
    site.writeInput("sitro.json", R"({"title": "T", "indexTemplate": "page.html", "postThumbTemplate": "thumb.html",
      "posts": [{"thumb": "t.md", "md": "nodir/x.md"}, {"thumb": "t.md", "md": "x.one.md"},
        {"thumb": "t.md", "md": "x.two.md"}, {"thumb": "t.md", "md": "index.md"},
        {"thumb": "t.md", "md": "/index.md"}, {"thumb": "t.md", "md": "/x.three.md"},
        {"thumb": "t.md", "md": "./.x.md"}, {"thumb": "t.md", "md": ".y.md"},
        {"thumb": "t.md", "md": "same/x.four.md"}]})");
    for (const char* md :
         {"nodir/x.md", "x.one.md", "x.two.md", "index.md", "x.three.md", ".x.md", ".y.md", "same/x.four.md"})
        site.writeInput(md, std::string(md) + "\n");
    site.writeInput("t.md", "");
    // A folder that leads back to public/ itself: only the file system knows
    // that public/same/x.html is public/x.html.
    fs::create_directory(site.root / "public");
    fs::create_directory_symlink(".", site.root / "public/same");

    const RunResult result = site.run();
    // The first "}\n" ends the printed configuration; the steps after it are compared. A page's
    // line is printed even when the page is then refused.
    EXPECT_EQ(result.out.substr(result.out.find("}\n") + 2),
              "public/index.html\n"
              "public/nodir/x.html\n"
              "public/x.html\n"
              "public/x.html\n"
              "public/index.html\n"
              "public//index.html\n"
              "public//x.html\n"
              "public/.html\n"
              "public/.html\n"
              "public/same/x.html\n"
              "copying raw:\n");
    const std::string same = ": an earlier page of this run has the same path";
    // Seven of the nine posts fail, in list order. Only "x.one.md" and "./.x.md" are the first to
    // claim their page, and the index page is claimed before any post is.
    EXPECT_EQ(failureMessages(result.err),
              (std::vector<std::string>{"open public/nodir/x.html: no such file or directory",
                                        "write public/x.html" + same, "write public/index.html" + same,
                                        "write public//index.html" + same, "write public//x.html" + same,
                                        "write public/.html" + same, "write public/same/x.html" + same}));
    // The earlier page stays as it was written.
    EXPECT_EQ(site.read("public/x.html"),
              "<title>x.one.md - T</title>\n<meta  / /x.html>\n"
              "<p>x.one.md</p>\n\n\n");
    EXPECT_TRUE(site.read("public/index.html").starts_with("<title>T</title>"));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST_F(Blog, FailedCopiesAreReportedAfterTheirStatusLine) {
    // The bad entry comes first, so the copy of style.css proves that one failure does not stop
    // the others.
    site.writeInput("sitro.json", R"({"indexTemplate": "page.html", "postThumbTemplate": "thumb.html",
      "copyRaw": ["missing", "style.css"]})");
    const RunResult noSource = site.run();
    EXPECT_TRUE(
        noSource.out.ends_with("copying raw:\n"
                               "sitro-input/missing --> to --> public/\n"
                               "sitro-input/missing --> to --> public/\n"  // red, after its record
                               "sitro-input/style.css --> to --> public/\n"));
    // cp's own words follow its status; their language is the user's.
    const std::vector<std::string> messages = failureMessages(noSource.err);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("exit status 1: cp: ")) << messages[0];
    EXPECT_NE(messages[0].find("'sitro-input/missing'"), std::string::npos) << messages[0];
    EXPECT_EQ(site.read("public/style.css"), "body {}\n");
    EXPECT_EQ(noSource.exitStatus, 1);

    // The search path holds only the site folder, where there is no cp. Both entries then fail
    // before any copying starts, with the same message.
    const RunResult noCp = site.run({.term = {}, .path = site.root.string()});
    EXPECT_EQ(failureMessages(noCp.err), std::vector<std::string>(2, "executable file not found in $PATH"));
    EXPECT_EQ(noCp.exitStatus, 1);
}

}  // namespace

// The converter's HTML reaches the page unchanged: one post using most
// constructs of the dialect, checked byte for byte in the written page.
TEST_F(Blog, PostPageCarriesTheConvertedHtmlByteForByte) {
    // With the bare placeholder as template, the page is the converter's output plus the one added
    // newline.
    site.writeInput("page.html", "[sitro-content]");
    // The same heading id comes twice, and the second must become "intro-1" to stay unique. The
    // quotes in the text turn into curly ones, while those in the code block are only escaped and
    // "1/2" stays as typed.
    site.writeInput("posts/first.md",
                    "# Intro {#intro}\n"
                    "\n"
                    "\"Smart\" *quotes* -- and `code`, [a link](/x \"T\") and http://a.b/c.\n"
                    "\n"
                    "> quoted\n"
                    "\n"
                    "- one\n"
                    "- two\n"
                    "\n"
                    "a|b\n"
                    "--:|:--\n"
                    "1|2\n"
                    "\n"
                    "```sh\n"
                    "echo \"1/2\"\n"
                    "```\n"
                    "# Intro {#intro}\n");
    ASSERT_EQ(site.run().exitStatus, 0);
    EXPECT_EQ(site.read("public/first.html"),
              "<h1 id=\"intro\">Intro</h1>\n"
              "\n"
              "<p>&ldquo;Smart&rdquo; <em>quotes</em> &ndash; and <code>code</code>, "
              "<a href=\"/x\" title=\"T\">a link</a> and <a href=\"http://a.b/c\">http://a.b/c</a>.</p>\n"
              "\n"
              "<blockquote>\n<p>quoted</p>\n</blockquote>\n"
              "\n"
              "<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n"
              "\n"
              "<table>\n<thead>\n<tr>\n<th align=\"right\">a</th>\n<th align=\"left\">b</th>\n</tr>\n</thead>\n"
              "\n"
              "<tbody>\n<tr>\n<td align=\"right\">1</td>\n<td align=\"left\">2</td>\n</tr>\n</tbody>\n</table>\n"
              "\n"
              "<pre><code class=\"language-sh\">echo &quot;1/2&quot;\n</code></pre>\n"
              "\n"
              "<h1 id=\"intro-1\">Intro</h1>\n"
              "\n");
}

// A post whose HTML is far larger than its Markdown (a table of 2,000
// columns, every one of its 2,000 short rows padded to full width: 40 MB
// from 18 kB, ten times the limit) goes from the converter straight into its page, so it is bound
// by the file-size limit, not by memory: reported, its page stays as it was,
// and the other pages are still written.
TEST_F(Blog, PostTooLargeForItsPageIsReportedAndTheRunGoesOn) {
    ASSERT_EQ(site.run().exitStatus, 0);
    const std::string first = site.read("public/first.html");
    // The Markdown is 4,002 bytes of header, 8,004 of delimiter row and 6,000 of body rows, 18,006
    // in all. Only the padding of the short rows makes the HTML large.
    std::string table;
    for (int i = 0; i < 2000; ++i) table += "a|";
    table += "a\n";
    for (int i = 0; i < 2000; ++i) table += "---|";
    table += "---\n";
    for (int i = 0; i < 2000; ++i) table += "x|\n";
    site.writeInput("posts/first.md", table);
    // Removed so that the page has to be written by the limited run; one left from the first build
    // would prove nothing.
    fs::remove(site.root / "public/second.html");
    // 4 << 20 is 4,194,304 bytes. The type is named so that the shift is done in the type of the
    // limit.
    const RunResult result = site.run({.fileSize = rlim_t(4) << 20});
    EXPECT_EQ(failureMessages(result.err), (std::vector<std::string>{"write public/first.html: file too large"}));
    EXPECT_NE(result.out.find("\npublic/first.html\npublic/second.html\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(site.read("public/first.html"), first);
    EXPECT_EQ(site.read("public/second.html"),
              "<title>#Again - My Blog</title>\n"
              "<meta The second https://example.org/2.png https://example.org/second.html>\n"
              "<h2>Again</h2>\n\n\n");
}
