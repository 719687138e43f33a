// The pieces the feed is made of: XML text, resolved addresses, dates. The
// feed as a whole, parsed by a real XML parser and a feed reader, is checked
// by tests/scripts/feed/check_feed.py.

#include "site/feed.h"

#include <gtest/gtest.h>

#include "site/addresses.h"
#include "site/dates.h"
#include "site/xml.h"

namespace {

// One input row for appendXml. The place matters because the same character is written differently
// in text and in an attribute, and invalidAt is the byte offset of the first invalid UTF-8, with
// no value when the text is valid.
struct XmlCase {
    const char* name;
    std::string_view text;
    XmlPlace place;
    std::string written;
    std::optional<size_t> invalidAt;
};

TEST(Xml, EscapesDropsAndReplaces) {
    // Two literals are spelled with care. The one holding a NUL passes its length, 11, because a
    // string_view made from the bare literal would end at the NUL. The one with \x80 is split
    // before "c", because a hex escape takes in each hex digit that follows and "c" is one.
    const XmlCase cases[] = {
        {"markup characters in text",
         "a & b < c > d \"e\" 'f'",
         XmlPlace::Text,
         "a &amp; b &lt; c &gt; d \"e\" 'f'",
         {}},
        {"the double quote in an attribute, not the single one",
         "\"x\" 'y' &",
         XmlPlace::Attribute,
         "&quot;x&quot; 'y' &amp;",
         {}},
        {"the end of a CDATA section is plain text", "]]>", XmlPlace::Text, "]]&gt;", {}},
        {"forbidden controls dropped, tab and line feed kept",
         std::string_view("a\0b\x01\x08\x0B\x0C\x1F\t\nc", 11),
         XmlPlace::Text,
         "ab\t\nc",
         {}},
        {"carriage return kept as a reference", "a\r\nb", XmlPlace::Text, "a&#13;\nb", {}},
        {"white space kept in an attribute", "a\tb\nc", XmlPlace::Attribute, "a&#9;b&#10;c", {}},
        {"U+FFFE and U+FFFF dropped, U+FFFD and DEL kept",
         "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\x7F",
         XmlPlace::Text,
         "\xEF\xBF\xBD\x7F",
         {}},
        {"multi-byte text kept",
         "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8D\x9E",
         XmlPlace::Text,
         "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8D\x9E",
         {}},
        {"a stray continuation byte",
         "ab\x80"
         "c",
         XmlPlace::Text,
         "ab\xEF\xBF\xBD"
         "c",
         2},
        {"a sequence cut short, then a later bad byte", "\xC3x\xFF", XmlPlace::Text, "\xEF\xBF\xBDx\xEF\xBF\xBD", 0},
        {"an overlong form and an encoded surrogate", "\xC0\xAF\xED\xA0\x80", XmlPlace::Text,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 0},
    };
    for (const XmlCase& c : cases) {
        // Starting from "<" instead of an empty string shows that appendXml adds to what is there
        // and does not escape it a second time.
        std::string out = "<";
        const std::optional<size_t> invalid = appendXml(out, c.text, c.place);
        EXPECT_EQ(out, "<" + c.written) << c.name;
        // The offset stays at the first bad byte even when more follow: "\xC3x\xFF" has bad bytes
        // at 0 and 2 and gives 0, though both are replaced. Dropped control characters are valid
        // UTF-8, so they give no offset.
        EXPECT_EQ(invalid, c.invalidAt) << c.name;
    }
}

struct ResolveCase {
    std::string_view reference;
    std::string resolved;
};

TEST(Addresses, ResolveAsABrowserDoes) {
    // The base for the table. A relative path replaces the last segment, so image.png lands in
    // /blog/, while a lone "?q" or "#part" and the empty reference keep post.html.
    const std::string_view page = "https://example.com/blog/post.html";
    const ResolveCase cases[] = {
        {"#part", "https://example.com/blog/post.html#part"},
        {"?q=1#x", "https://example.com/blog/post.html?q=1#x"},
        {"", "https://example.com/blog/post.html"},
        {"image.png", "https://example.com/blog/image.png"},
        {"./img/a.png?v=2#top", "https://example.com/blog/img/a.png?v=2#top"},
        {"../up.html", "https://example.com/up.html"},
        {"../../../../past-the-root", "https://example.com/past-the-root"},
        {"a/./b/../c/.", "https://example.com/blog/a/c/"},
        {"/rooted/x.css", "https://example.com/rooted/x.css"},
        {"/a/../b", "https://example.com/b"},
        {"//cdn.example.net/x.js", "https://cdn.example.net/x.js"},
        {"https://other.org/a/../b", "https://other.org/a/../b"},
        {"mailto:me@example.com", "mailto:me@example.com"},
        {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
        {"HTTP+X.y-z:opaque", "HTTP+X.y-z:opaque"},
        {"  spaced.png\n", "https://example.com/blog/spaced.png"},
        {"1a:not-a-scheme", "https://example.com/blog/1a:not-a-scheme"},
    };
    for (const ResolveCase& c : cases) EXPECT_EQ(resolveAddress(page, c.reference), c.resolved) << c.reference;

    // A site at a host's root, and a site whose address is no absolute one.
    EXPECT_EQ(resolveAddress("https://example.com/p.html", "x.png"), "https://example.com/x.png");
    // With no path in the base there is no last slash to cut at, so one has to be put between host
    // and file name.
    EXPECT_EQ(resolveAddress("https://example.com", "x.png"), "https://example.com/x.png");
    // A base without scheme and host can still place a relative path, and the result stays rooted
    // at "/".
    EXPECT_EQ(resolveAddress("/p.html", "x.png"), "/x.png");
    // The reference takes its scheme from the base. This base has none to give, so the reference
    // stays as it is.
    EXPECT_EQ(resolveAddress("/p.html", "//host/x"), "//host/x");
}

// One page fragment and the whole of what must come back, so a changed byte outside the rewritten
// addresses fails the row too.
struct RewriteCase {
    const char* name;
    std::string_view html;
    std::string rewritten;
};

TEST(Addresses, RewriteOnlyTheRelativeAddressesOfHrefSrcAndSrcset) {
    const std::string_view page = "https://example.com/blog/p.html";
    // Whether an address is absolute is judged on the decoded value: "mailto&#58;" decodes to
    // "mailto:", so the attribute keeps its source bytes, reference included. A rewritten value
    // keeps its own quotes, and an unquoted one gains double quotes. An empty href is an address,
    // that of the page itself, while a bare href has no value to resolve.
    const RewriteCase cases[] = {
        {"the converter's forms", "<p><a href=\"x.html\">x</a> <img src=\"i.png\" alt=\"i\" /></p>\n",
         "<p><a href=\"https://example.com/blog/x.html\">x</a> <img src=\"https://example.com/blog/i.png\" alt=\"i\" "
         "/></p>\n"},
        {"absolute ones and every other attribute untouched, byte for byte",
         "<a href=\"HTTPS://X.ORG/&#97;\" data-href=\"y\" title=\"z.png\">t</a>",
         "<a href=\"HTTPS://X.ORG/&#97;\" data-href=\"y\" title=\"z.png\">t</a>"},
        {"single quotes and no quotes", "<a href='a.html'><img src=b.png>",
         "<a href='https://example.com/blog/a.html'><img src=\"https://example.com/blog/b.png\">"},
        {"references decoded, then written again", "<a href=\"q?a=1&amp;b=2\">",
         "<a href=\"https://example.com/blog/q?a=1&amp;b=2\">"},
        {"a reference that hides a scheme", "<a href=\"mailto&#58;me@example.com\">",
         "<a href=\"mailto&#58;me@example.com\">"},
        {"every address of a srcset, descriptors kept", "<img srcset=\"a.png 1x, https://x.org/b.png 2x,c.png\">",
         "<img srcset=\"https://example.com/blog/a.png 1x, https://x.org/b.png 2x,https://example.com/blog/c.png\">"},
        {"a fragment, an empty value, a bare name", "<a href=\"#top\"></a><a href=\"\"></a><a href>",
         "<a href=\"https://example.com/blog/p.html#top\"></a><a href=\"https://example.com/blog/p.html\"></a><a "
         "href>"},
        {"only the first of a repeated attribute counts", "<a href=\"a\" href=\"b\">",
         "<a href=\"https://example.com/blog/a\" href=\"b\">"},
        {"not in comments, scripts or text", "<!-- <a href=\"c\"> --><script>x='<img src=\"s\">'</script>href=\"t\"",
         "<!-- <a href=\"c\"> --><script>x='<img src=\"s\">'</script>href=\"t\""},
    };
    for (const RewriteCase& c : cases) EXPECT_EQ(withAbsoluteAddresses(c.html, page), c.rewritten) << c.name;

    // A site address holding quotes and "&" cannot break out of the value.
    EXPECT_EQ(withAbsoluteAddresses("<a href=\"x\"><a href='y'><a href=z>", "https://h/a\"b'c&d/p.html"),
              "<a href=\"https://h/a&quot;b'c&amp;d/x\"><a href='https://h/a\"b&#39;c&amp;d/y'>"
              "<a href=\"https://h/a&quot;b'c&amp;d/z\">");
}

// The two sources of a date meet in rssDate: seconds since 1970 come out in UTC, and a written
// date comes out with the offset it was written with.
TEST(Dates, RssFormFromTheEpochAndFromDatesWritten) {
    EXPECT_EQ(rssDate(*dateFromEpoch("0")), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(rssDate(*dateFromEpoch("1766242800")), "Sat, 20 Dec 2025 15:00:00 +0000");
    // 2000 is divisible by 400, so it has a 29 February although it is a century year.
    EXPECT_EQ(rssDate(*dateFromEpoch("951782400")), "Tue, 29 Feb 2000 00:00:00 +0000");
    // The last second of the year 9999 is the largest accepted value. One more, 253402300800, is
    // among the refused ones below, which keeps the year at four digits.
    EXPECT_EQ(rssDate(*dateFromEpoch("253402300799")), "Fri, 31 Dec 9999 23:59:59 +0000");
    // The whole string has to be digits: a sign, a blank at either end, a fraction or an exponent
    // makes it no date, as does the empty string.
    for (std::string_view wrong : {"", "-1", "+5", "1.5", " 1", "1 ", "12e3", "253402300800", "9999999999999"})
        EXPECT_FALSE(dateFromEpoch(wrong)) << wrong;

    // A date without a time stands for midnight UTC.
    EXPECT_EQ(rssDate(*parseDate("2026-12-20")), "Sun, 20 Dec 2026 00:00:00 +0000");
    EXPECT_EQ(rssDate(*parseDate("2024-02-29T23:59:59Z")), "Thu, 29 Feb 2024 23:59:59 +0000");
    // The offset is carried through, not converted: 18:00 at +02:00 stays 18:00 +0200 and does not
    // become 16:00 +0000.
    EXPECT_EQ(rssDate(*parseDate("2026-04-12T18:00:00+02:00")), "Sun, 12 Apr 2026 18:00:00 +0200");
    EXPECT_EQ(rssDate(*parseDate("1900-03-01T00:00:00-09:30")), "Thu, 01 Mar 1900 00:00:00 -0930");
    // Days are checked against the month and the leap year rule, so 1900-02-29 fails: 1900 is
    // divisible by 100 but not by 400. A time needs its seconds and a zone, the zone being a
    // capital Z or an offset with a colon, and a zone without a time is refused as well.
    for (std::string_view wrong : {"2023-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01",
                                   "26-01-01", "2026-01-01T10:00:00", "2026-01-01T24:00:00Z", "2026-01-01T10:60:00Z",
                                   "2026-01-01 10:00:00Z", "2026-01-01T10:00Z", "2026-01-01T10:00:00+0100",
                                   "2026-01-01T10:00:00+24:00", "2026-01-01Z", "2026-01-01T10:00:00z", "2026/01/01"})
        EXPECT_FALSE(parseDate(wrong)) << wrong;
}

TEST(Dates, DatesFileGivesEachListedPostItsDateAndReportsEveryBadLine) {
    Config c;
    // The md, the second member, is what a line of the dates file is matched against, so the other
    // members can stay empty.
    c.Posts = {{"", "a.md", "", ""}, {"", "b c.md", "", ""}, {"", "d.md", "", ""}};
    const std::string text =
        "# when each post came out\n"
        "\n"
        "2026-03-01 a.md\n"
        "  2026-04-12T18:00:00+02:00 \t b c.md\r\n"
        "2026-02-30 d.md\n"
        "2026-05-01\n"
        "2026-05-01 A.md\n"
        "2026-06-01 a.md\n"
        "2026-07-01 d.md";
    const PostDates dates = readPostDates(text, c);
    const std::map<std::string, std::string, std::less<>> expected = {{"a.md", "Sun, 01 Mar 2026 00:00:00 +0000"},
                                                                      {"b c.md", "Sun, 12 Apr 2026 18:00:00 +0200"},
                                                                      {"d.md", "Wed, 01 Jul 2026 00:00:00 +0000"}};
    EXPECT_EQ(dates.rssDateByMd, expected);
    std::vector<std::string> messages;
    for (const DatesFailure& failure : dates.failures) messages.push_back(datesError("dates", failure).message);
    const std::vector<std::string> expectedMessages = {
        "dates:5: 2026-02-30 is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or 2026-12-20T09:30:00+01:00",
        "dates:6: the date names no post: the post's md follows it on the line",
        "dates:7: no post has the md A.md",
        "dates:8: post a.md has a date already, on line 3",
    };
    EXPECT_EQ(messages, expectedMessages);
}

TEST(Feed, PostsWhosePageIsTakenAreLeftOutAndReported) {
    Config c;
    // x.one.md and x.two.md both come out as public/x.html, so the later of the two loses.
    // index.md would take the place of the index page, so it loses even though no post before it
    // has that page.
    c.Posts = {{"", "x.one.md", "", ""}, {"", "index.md", "", ""}, {"", "x.two.md", "", ""}, {"", "y.md", "", ""}};
    std::vector<Error> failures;
    const std::vector<const Post*> published = publishedPosts(c, failures);
    // An assertion that stops the test, because the lines after it index into the vector.
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0]->Md, "x.one.md");
    EXPECT_EQ(published[1]->Md, "y.md");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].message,
              "post index.md: its page public/index.html is the index page or an earlier post's; left out of the feed "
              "and the sitemap");
    EXPECT_NE(failures[1].message.find("post x.two.md: its page public/x.html"), std::string::npos);
}

TEST(Feed, InvalidUtf8IsReportedByFieldAndPost) {
    FeedChannel channel{"T", "https://h", "D", "https://h/feed.xml", ""};
    // The title ends in a lone \xE9, a lead byte with nothing after it, and \xFF cannot occur in
    // UTF-8 at all. The valid post beside it shows that failures name the right post and that a
    // clean one adds none.
    const std::vector<FeedItem> items = {{"good.md", "Fine", "https://h/good.html", "d", "<p>ok</p>", ""},
                                         {"bad.md", "Caf\xE9", "https://h/bad.html", "d", "<p>\xFF</p>", ""}};
    const XmlDocument feed = rssFeed(channel, items);
    ASSERT_EQ(feed.failures.size(), 2u);
    EXPECT_EQ(feed.failures[0].message,
              "public/feed.xml: post bad.md: title is not valid UTF-8; each bad byte is written as U+FFFD");
    EXPECT_EQ(feed.failures[1].message,
              "public/feed.xml: post bad.md: content is not valid UTF-8; each bad byte is written as U+FFFD");
    // The document is still written in full when there are failures, with U+FFFD in place of the
    // bad bytes.
    EXPECT_NE(feed.text.find("<title>Caf\xEF\xBF\xBD</title>"), std::string::npos);
    // The content is HTML carried as escaped text, so its tags appear as &lt;p&gt; in the feed.
    EXPECT_NE(feed.text.find("&lt;p&gt;\xEF\xBF\xBD&lt;/p&gt;"), std::string::npos);
}

TEST(Feed, SitemapBeyondWhatSearchEnginesReadIsReported) {
    EXPECT_TRUE(sitemap({"https://h/" + std::string(2037, 'a')}).failures.empty());
    // The length is that of the escaped address. Unescaped it has 10 + 2033 + 1 = 2044 bytes, but
    // "&" is written as the five bytes of "&amp;", which makes 2048.
    const XmlDocument tooLong = sitemap({"https://h/" + std::string(2033, 'a') + "&"});
    ASSERT_EQ(tooLong.failures.size(), 1u);
    EXPECT_NE(tooLong.failures[0].message.find("is longer than 2047 bytes"), std::string::npos);
    // 50000 is the largest count that passes. The addresses are all the same, so the count is of
    // entries, with repeats included.
    EXPECT_TRUE(sitemap(std::vector<std::string>(50000, "https://h/p.html")).failures.empty());
    const XmlDocument tooMany = sitemap(std::vector<std::string>(50001, "https://h/p.html"));
    // Too many addresses give one failure for the whole sitemap, not one for each address over the
    // limit.
    ASSERT_EQ(tooMany.failures.size(), 1u);
    EXPECT_NE(tooMany.failures[0].message.find("50001 addresses"), std::string::npos);
}

}  // namespace
