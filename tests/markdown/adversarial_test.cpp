// Every pathological family converts at a modest size (the benchmark measures
// growth); a few are pinned to the output the rules give.

#include "../../bench/adversarial.h"

#include <gtest/gtest.h>

#include "markdown/convert.h"

TEST(Adversarial, EveryFamilyConverts) {
    for (const adversarial::Family& family : adversarial::families()) {
        SCOPED_TRACE(std::string(family.name));
        std::string input = family.make(2000);
        std::string html = md::convertMarkdown(input);
        EXPECT_FALSE(html.empty());
        EXPECT_EQ(md::convertMarkdown(input), html);
    }
}

namespace {

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

// Past the nesting limit the innermost quote stays, written empty; far past
// it, no deeper level is even created.
TEST(Adversarial, DeepQuotesStopAtTheNestingLimit) {
    std::string open = repeated("<blockquote>\n", 15);
    std::string close = repeated("</blockquote>\n", 15);
    EXPECT_EQ(md::convertMarkdown(std::string(15, '>') + " a\n"), open + "<p>a</p>\n" + close);
    std::string emptiedInnermost = open + "<blockquote></blockquote>\n" + close;
    EXPECT_EQ(md::convertMarkdown(std::string(16, '>') + " a\n"), emptiedInnermost);
    EXPECT_EQ(md::convertMarkdown(std::string(20000, '>') + " a\n"), emptiedInnermost);
}

TEST(Adversarial, UnclosedOpenersStayText) {
    std::string brackets(5000, '[');
    EXPECT_EQ(md::convertMarkdown(brackets + "a"), "<p>" + brackets + "a</p>\n");
    std::string stars = repeated("*a ", 3000);
    stars.pop_back();
    EXPECT_EQ(md::convertMarkdown(stars), "<p>" + stars + "</p>\n");
    std::string destinations = repeated("[a](", 3000);
    EXPECT_EQ(md::convertMarkdown(destinations), "<p>" + destinations + "</p>\n");
}

// A complete link inside a link's text is a link of its own.
TEST(Adversarial, LinksNestInLinkText) {
    EXPECT_EQ(md::convertMarkdown("[a [b](u) c](v)"), "<p><a href=\"v\">a <a href=\"u\">b</a> c</a></p>\n");
    EXPECT_EQ(md::convertMarkdown("[x[a](u)](v)"), "<p><a href=\"v\">x<a href=\"u\">a</a></a></p>\n");
}
