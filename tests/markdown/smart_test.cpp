/*
 * Checks the typographic replacements made in text: curly quotes, dashes, ellipses, symbols and
 * fractions, together with HTML escaping. Tables of cases go through expectSmart, which gives each
 * case a new quote state. The tests that follow the state itself call smart several times with one
 * shared state, so there the order of calls matters. The last test runs whole conversions to show
 * how long that state lives.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "markdown/smart.h"
#include "cases.h"

using namespace std::literals;

namespace {

struct SmartCase {
    std::string_view text;
    std::string_view written;
};

// Changes made to the caller's quote state outlast the call, so successive calls behave like
// successive pieces of one text.
std::string smart(std::string_view text, md::QuoteState& quotes) {
    std::string out;
    md::Appender appender(out);
    appendText(text, quotes, appender);
    return appender.finish();
}

// Each case starts from both quotes closed.
void expectSmart(std::initializer_list<SmartCase> cases) {
    for (const SmartCase& c : cases) {
        // Names the input in a failure message, since the loop reports the same source line for
        // every case.
        SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(std::string(c.text)));
        md::QuoteState quotes;
        EXPECT_EQ(smart(c.text, quotes), c.written);
    }
}

}  // namespace

// Entities in the input are not recognised: the ampersand of "&quot;" is escaped like any other.
// The sv suffix keeps the zero byte, where a plain literal would end as a string_view.
TEST(SmartPunctuation, TextWithoutTriggersIsCopied) {
    expectSmart({
        {"", ""},
        {"plain words, 0 and ; ! \xc3\xa9", "plain words, 0 and ; ! \xc3\xa9"},
        {"AT&T <b> &quot;", "AT&amp;T &lt;b&gt; &amp;quot;"},
        {"C# $x 50% a=b #1/2", "C# $x 50% a=b #<sup>1</sup>&frasl;<sub>2</sub>"},
        {"a\0b"sv, "a\0b"sv},
    });
}

// The bytes on either side choose the direction. In "\" \"" the first quote has only a space after
// it and closes, although nothing was open; the second has only a space before it and opens.
TEST(SmartPunctuation, QuotesDecidedFromTheirNeighbours) {
    expectSmart({
        {"\"Hello,\" she said", "&ldquo;Hello,&rdquo; she said"},
        {"a\"b\"", "a&rdquo;b&rdquo;"},
        {"(\"x\")", "(&ldquo;x&rdquo;)"},
        {"\" \"", "&rdquo; &ldquo;"},
        {"say \"", "say &ldquo;"},
        {"'tis", "&lsquo;tis"},
        {"rock 'n' roll", "rock &lsquo;n&rsquo; roll"},
        {"the '90s", "the &lsquo;90s"},
        {"end.'", "end.&rsquo;"},
        {"a ' b", "a &lsquo; b"},
        {"x'.", "x&rsquo;."},
        {"''quoted''", "&ldquo;quoted&rdquo;"},
        {"``quoted''", "&ldquo;quoted&rdquo;"},
        {"a`b ```", "a`b &ldquo;`"},
        {"\"'hi'\"", "&rdquo;&lsquo;hi&rsquo;&rdquo;"},
        {"(\"'hi", "(&ldquo;&lsquo;hi"},
        // The look-behind is the escaped digit, not the "</sub>" written.
        {"1/2'x", "<sup>1</sup>&frasl;<sub>2</sub>&rsquo;x"},
        // A zero byte counts as no neighbour at all.
        {"\0'x"sv, "\0&lsquo;x"sv},
        // Only the byte itself is a quote, not a text that spells its escape.
        {"&quo &quot;", "&amp;quo &amp;quot;"},
        // Escaped bytes count as the punctuation they are.
        {"<'x'> 1/2&", "&lt;&lsquo;x&rsquo;&gt; <sup>1</sup>&frasl;<sub>2</sub>&amp;"},
    });
}

// The letters must end at a word boundary to count as a contraction: "'s" gives an apostrophe even
// at the start of the text, while "'sx" and "'til" get an opening quote.
TEST(SmartPunctuation, ContractionsAreApostrophes) {
    expectSmart({
        {"don't", "don&rsquo;t"},
        {"it's.", "it&rsquo;s."},
        {"we'll you're I'd I'M they'VE", "we&rsquo;ll you&rsquo;re I&rsquo;d I&rsquo;M they&rsquo;VE"},
        {"'s", "&rsquo;s"},
        {" 'til", " &lsquo;til"},
        {"'sx", "&lsquo;sx"},
        {"'re\"", "&rsquo;re&rdquo;"},
    });
}

// A quote alone in its text has no neighbours to go by, so it flips its own flag. Double and
// single quotes are tracked apart, which lets the two pairs interleave here.
TEST(SmartPunctuation, QuoteStateToggles) {
    md::QuoteState quotes;
    EXPECT_EQ(smart("\"", quotes), "&ldquo;");
    EXPECT_TRUE(quotes.doubleOpen);
    EXPECT_EQ(smart("'", quotes), "&lsquo;");
    EXPECT_EQ(smart("\"", quotes), "&rdquo;");
    EXPECT_EQ(smart("'", quotes), "&rsquo;");
    EXPECT_FALSE(quotes.doubleOpen);
    EXPECT_FALSE(quotes.singleOpen);
    // Decided quotes set the state even when no toggle reads it.
    EXPECT_EQ(smart(" 'a", quotes), " &lsquo;a");
    // The first quote closes and the second opens, leaving the flag set. The next text has spaces
    // on both sides of its quote, so that one toggles and closes.
    EXPECT_EQ(smart("' '", quotes), "&rsquo; &lsquo;");
    EXPECT_TRUE(quotes.singleOpen);
    EXPECT_EQ(smart("a ' b", quotes), "a &rsquo; b");
    EXPECT_FALSE(quotes.singleOpen);
}

TEST(SmartPunctuation, ContractionsLeaveTheQuoteStateAlone) {
    md::QuoteState quotes;
    // Set by hand so that a contraction clearing the flag would show: the lone quote afterwards
    // closes only if the flag is still set.
    quotes.singleOpen = true;
    EXPECT_EQ(smart("'s 't 'll", quotes), "&rsquo;s &rsquo;t &rsquo;ll");
    EXPECT_TRUE(quotes.singleOpen);
    EXPECT_EQ(smart("'", quotes), "&rsquo;");
    EXPECT_FALSE(quotes.singleOpen);
}

// Dashes are taken three at a time from the left, so four give an em dash and a plain dash, and
// seven give two em dashes and one left over. Dots may be spaced by single spaces, not by tabs.
TEST(SmartPunctuation, DashesEllipsesAndSymbols) {
    expectSmart({
        {"a--b a---b a----b a - b -", "a&ndash;b a&mdash;b a&mdash;-b a - b -"},
        {"------- --", "&mdash;&mdash;- &ndash;"},
        {"Wait... Wait. . . Wait.... Wait. .", "Wait&hellip; Wait&hellip; Wait&hellip;. Wait. ."},
        {"Wait.\t.\t.", "Wait.\t.\t."},
        {"(c) (C) (r) (R) (tm) (Tm) (TM)", "&copy; &copy; &reg; &reg; &trade; &trade; &trade;"},
        {"(cc) (t) (tm (", "(cc) (t) (tm ("},
    });
}

// A further slash on either side rules a fraction out, which keeps dates such as 1/23/2005 intact.
// The numerator may not start with a zero, but the denominator may. The literal with the fraction
// slash is split because the hex escape would otherwise swallow the digit 2.
TEST(SmartPunctuation, Fractions) {
    expectSmart({
        {"1/2 cup", "<sup>1</sup>&frasl;<sub>2</sub> cup"},
        {"3/16.", "<sup>3</sup>&frasl;<sub>16</sub>."},
        {"10/20", "<sup>10</sup>&frasl;<sub>20</sub>"},
        {"(1/4)", "(<sup>1</sup>&frasl;<sub>4</sub>)"},
        {"1\xE2\x81\x84"
         "2",
         "<sup>1</sup>&frasl;<sub>2</sub>"},
        {"1/2\0"sv, "<sup>1</sup>&frasl;<sub>2</sub>\0"sv},
        {"1/23/2005", "1/23/2005"},
        {"a/1/2", "a/1/2"},
        {"x1/2 0/5 1/2x 1/ 1/x 1\xE2\x81\x84 12", "x1/2 0/5 1/2x 1/ 1/x 1\xE2\x81\x84 12"},
        {"01/2 1/02", "01/2 <sup>1</sup>&frasl;<sub>02</sub>"},
    });
}

// The quote in the first paragraph opens and the one in the second closes, so the state passes
// from block to block.
TEST(SmartPunctuation, QuotesCarryAcrossBlocksWithinOneConversion) {
    expectConversions({
        {"\"\n\n\"\n", "<p>&ldquo;</p>\n\n<p>&rdquo;</p>\n"},
        // Each conversion starts with both quotes closed.
        {"\"\n", "<p>&ldquo;</p>\n"},
        {"\"\n", "<p>&ldquo;</p>\n"},
        {"\"Hello,\" she said...", "<p>&ldquo;Hello,&rdquo; she said&hellip;</p>\n"},
        {"It's 1/2--or (c) 2005.\n\n'Tis.",
         "<p>It&rsquo;s <sup>1</sup>&frasl;<sub>2</sub>&ndash;or &copy; 2005.</p>\n\n"
         "<p>&lsquo;Tis.</p>\n"},
    });
}
