/*
 * Checks how plain text becomes HTML paragraphs. Cases pair a Markdown input with the complete
 * HTML expected, line feeds included. Block markers on a line after paragraph text show which of
 * them leave the paragraph whole and which split it.
 */
#include "cases.h"

using namespace std::literals;

TEST(Paragraphs, EmptyAndBlankInputGiveNothing) {
    expectConversions({
        {"", ""},
        {"\n\n  \n", ""},
        {" \t\n", ""},
    });
}

TEST(Paragraphs, LinesAndLineFeeds) {
    expectConversions({
        {"Hello", "<p>Hello</p>\n"},
        {"a\n\nb\n", "<p>a</p>\n\n<p>b</p>\n"},
        {"a\nb", "<p>a\nb</p>\n"},
        {"a \nb", "<p>a\nb</p>\n"},
        {"a\n    b", "<p>a\n    b</p>\n"},
        {"   a   ", "<p>a</p>\n"},
        {"a\n \t \nb\n", "<p>a</p>\n\n<p>b</p>\n"},
        {"a\n\tb\n", "<p>a\n\tb</p>\n"},
    });
}

// A line holding just a carriage return is not blank, so both letters stay in one paragraph; at
// the end only the line feed is dropped.
TEST(Paragraphs, CarriageReturnsAreContent) {
    expectConversions({
        {"a\r\n\r\nb\r\n", "<p>a\r\n\r\nb\r</p>\n"},
    });
}

TEST(Paragraphs, BlockStartsThatDoNotInterruptAParagraph) {
    expectConversions({
        {"text\n- item", "<p>text\n- item</p>\n"},
        {"text\n#tag", "<p>text\n#tag</p>\n"},
        {"text\n> quoted", "<p>text\n&gt; quoted</p>\n"},
        {"text\n1. one\n", "<p>text\n1. one</p>\n"},
        {"text\n#######x\n", "<p>text\n#######x</p>\n"},
    });
}

// The heading takes just the line above the underline, so "a" stays a paragraph. Without its line
// feed the underline is text.
TEST(Paragraphs, UnderlinedHeadingSplitsTheParagraph) {
    expectConversions({
        {"para\n===\n", "<h1>para</h1>\n"},
        {"a\nb\n---\n", "<p>a</p>\n\n<h2>b</h2>\n"},
        {"a\n===", "<p>a\n===</p>\n"},
    });
}

TEST(TextEscaping, FourCharactersAreReplaced) {
    expectConversions({
        {"AT&T", "<p>AT&amp;T</p>\n"},
        {"1 < 2 > 0", "<p>1 &lt; 2 &gt; 0</p>\n"},
        {"caf\xc3\xa9 \x01 \x7f", "<p>caf\xc3\xa9 \x01 \x7f</p>\n"},
        {"a\0b"sv, "<p>a\0b</p>\n"sv},
    });
}

TEST(Conversion, NothingCarriesOverBetweenCalls) {
    std::string first = md::convertMarkdown("one\n\ntwo\n");
    EXPECT_EQ(md::convertMarkdown("one\n\ntwo\n"), first);
}
