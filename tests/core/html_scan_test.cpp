// The attribute scanner that the check and the feed read built pages with.

#include "core/html_scan.h"

#include <gtest/gtest.h>

namespace {

// Each start tag as "name attr=value@offset attr", tags joined by " | ".
std::string described(std::string_view html) {
    std::string out;
    for (const HtmlTag& tag : scanHtml(html)) {
        if (!out.empty()) out += " | ";
        out += tag.name + "@" + std::to_string(tag.offset);
        for (const HtmlAttribute& attribute : tag.attributes) {
            out.append(" ").append(attribute.name);
            // A bare name is written without "=", which keeps "hidden" apart from "id=", whose
            // empty value still has an offset and shows as "id=@14".
            if (!attribute.hasValue) continue;
            out.append("=").append(attribute.value).append("@").append(std::to_string(attribute.valueOffset));
            // Values are views of the text as written, not decoded, so cutting the source at the
            // reported offset must give the same bytes. "&amp;" therefore stays five characters
            // long.
            EXPECT_EQ(html.substr(attribute.valueOffset, attribute.value.size()), attribute.value);
        }
    }
    return out;
}

// One input with the tags expected from it in the notation of described(); name is printed when
// the case fails.
struct ScanCase {
    const char* name;
    std::string_view html;
    std::string tags;
};

// Offsets count bytes from the start of the input. In the first case the tag opens at 0 and nine
// characters come before the x of the quoted href, so it reads "href=x@9". Text that only looks
// like a tag, inside comments, quoted values, scripts, styles or titles, must add nothing to the
// list.
TEST(HtmlScan, FindsStartTagsAndTheirValues) {
    const ScanCase cases[] = {
        {"the three quotings and a bare name", "<a href='x' title=\"y z\" data-n=3 hidden>",
         "a@0 href=x@9 title=y z@19 data-n=3@31 hidden"},
        {"names in lower case, values as written", "<IMG SRC=\"A.PNG\" Alt=&amp;>", "img@0 src=A.PNG@10 alt=&amp;@21"},
        {"blanks around =, line feeds inside the tag", "<a\n  href = \"p.html\"\n>", "a@0 href=p.html@13"},
        {"quotes inside the other quoting, > inside a value", "<a title='say \"hi\" >' href=b>",
         "a@0 title=say \"hi\" >@10 href=b@27"},
        {"self-closing slash and a stray one", "<img src=a.png/><br/><input / disabled>",
         "img@0 src=a.png/@9 | br@16 | input@21 disabled"},
        {"an unquoted value stops at a blank or >", "<a href=x.html>t</a><a href=y#z class=c>",
         "a@0 href=x.html@8 | a@20 href=y#z@28 class=c@38"},
        {"an empty value", "<a href=\"\" id=>", "a@0 href=@9 id=@14"},
        {"repeats kept in order", "<a id=a id=b>", "a@0 id=a@6 id=b@11"},
        {"text with < that starts no tag", "1 < 2 <3 <= <.a> <", ""},
        {"comments hide tags", "<!-- <a href=x> --><b id=1><!--> <i id=2><!---><u id=3><!-- --!> <s id=4>",
         "b@19 id=1@25 | i@33 id=2@39 | u@47 id=3@53 | s@65 id=4@71"},
        {"a comment left open hides the rest", "<b><!-- <a href=x>", "b@0"},
        {"doctype, processing instruction and end tags hold no start tag",
         "<!DOCTYPE html><?xml v='<a>'?></p title='<a href=x>'><p>", "p@53"},
        {"script and style contents are text", "<script>if (a<b) x='<a href=y>'</script><style>a{}</style ><i>",
         "script@0 | style@40 | i@59"},
        {"the end tag of a text element in any case", "<title>T <b></TiTlE><b>", "title@0 | b@20"},
        {"a text element's name inside its text", "<script>'</scripts>'<a></script><b>", "script@0 | b@32"},
        {"a text element left open hides the rest", "<style><a href=x>", "style@0"},
        {"a tag cut short by the end of the text counts for nothing", "<p><a href='x", "p@0"},
        {"a bare name cut short", "<p><a href", "p@0"},
    };
    // The check does not stop at a failure, so one run reports each case that differs.
    for (const ScanCase& c : cases) EXPECT_EQ(described(c.html), c.tags) << c.name;
}

TEST(HtmlScan, FindAttributeTakesTheFirst) {
    // The name is given once in upper and once in lower case. The scanner lowers both to "id", so
    // this is a repeated attribute, and the lookup takes "one".
    const std::vector<HtmlTag> tags = scanHtml("<a ID=one id=two>");
    // Stops the test here if the count is wrong, since tags[0] is read next.
    ASSERT_EQ(tags.size(), 1u);
    // Must hold before the pointer is followed on the next line.
    ASSERT_NE(findAttribute(tags[0], "id"), nullptr);
    EXPECT_EQ(findAttribute(tags[0], "id")->value, "one");
    EXPECT_EQ(findAttribute(tags[0], "href"), nullptr);
}

// A comma splits addresses only where it ends one or follows its descriptor. In "data:x,1 1x" it
// lies inside the address and stays, commas within parentheses do not split, and a run of commas
// yields no empty address.
TEST(HtmlScan, SrcsetAddresses) {
    const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
        {"a.png", {"a.png"}},
        {" a.png 1x, b.png 2x ", {"a.png", "b.png"}},
        {"a.png,b.png", {"a.png,b.png"}},  // no blank: a comma inside one address
        {"a.png, b.png,, c.png 480w", {"a.png", "b.png", "c.png"}},
        {"a.png (x, y) 1x, b.png", {"a.png", "b.png"}},
        {"data:x,1 1x", {"data:x,1"}},
        {"a.png,, b.png", {"a.png", "b.png"}},
        {"  ,  ", {}},
    };
    for (const auto& [value, urls] : cases) EXPECT_EQ(srcsetUrls(value), urls) << value;
}

// Expects the offset at which the unclosed comment opens, or nothing when each comment is closed.
// In the fourth case the closed comment takes ten bytes and a blank one more, so the open one is
// at 11. A comment opener inside a script or a quoted value is plain text and opens nothing.
TEST(HtmlScan, UnclosedComments) {
    const std::pair<std::string_view, std::optional<size_t>> cases[] = {
        {"<p>a</p><!-- note --><p>b</p>", std::nullopt},
        {"<!--><p>x</p><!---><!-- a --!>", std::nullopt},
        {"<p>a</p><!-- the rest is hidden <p>b</p>", 8},
        {"<!-- a --> <!-- b -- c -", 11},
        {"<script>if (a <!-- b) {}</script><p>ok</p>", std::nullopt},
        {"<p title='<!--'>ok</p>", std::nullopt},
        {"<p>a <!-- -> --></p>", std::nullopt},
    };
    for (const auto& [html, offset] : cases) {
        const HtmlScan scan = scanHtmlAndComments(html);
        EXPECT_EQ(scan.unclosedComment, offset) << html;
        // Both entry points must find the same number of tags, whether or not a comment was left
        // open.
        EXPECT_EQ(scan.tags.size(), scanHtml(html).size()) << html;
    }
}

}  // namespace
