#include <string>

#include "markdown/html.h"
#include "markdown/inline.h"
#include "cases.h"

namespace {

std::string paragraph(std::string_view inner) { return "<p>" + std::string(inner) + "</p>\n"; }

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Inline-parses `text` as a paragraph whose parse starts `depth` levels down.
std::string parsedAtDepth(std::string_view text, int depth) {
    md::Conversion c;
    int document = md::newNode(c, md::Kind::Document);
    int p = md::addNode(c, document, md::Kind::Paragraph);
    c.nodes[p].text = text;
    c.inlineDepth = depth;
    md::parseInlines(c, p, text);
    EXPECT_EQ(c.inlineDepth, depth);
    md::HtmlOutput out;
    md::writeBlock(out, c, p);
    return out.joined();
}

}  // namespace

TEST(Emphasis, OpenersAndTheNoEmphasisInsideWordsRule) {
    expectConversions({
        {"*a*", "<p><em>a</em></p>\n"},
        {"_a_", "<p><em>a</em></p>\n"},
        {"foo*bar*", "<p>foo<em>bar</em></p>\n"},
        {"*foo*bar", "<p>*foo*bar</p>\n"},
        {"snake_case_name", "<p>snake_case_name</p>\n"},
        {"*a*, b", "<p><em>a</em>, b</p>\n"},
        {"*a*\nb", "<p><em>a</em>\nb</p>\n"},
        {"a * not emphasis*", "<p>a * not emphasis*</p>\n"},
        {"*a *", "<p>*a *</p>\n"},
        {"*a", "<p>*a</p>\n"},
        {"**a", "<p>**a</p>\n"},
        {"*a**", "<p>*a**</p>\n"},
        // Only the first candidate counts, and here it is doubled.
        {"*a **b** c*", "<p>*a <strong>b</strong> c*</p>\n"},
    });
}

TEST(Emphasis, StrongAndDeleted) {
    expectConversions({
        {"__init__", "<p><strong>init</strong></p>\n"},
        {"**a**b", "<p><strong>a</strong>b</p>\n"},
        {"**a *b* c**", "<p><strong>a <em>b</em> c</strong></p>\n"},
        {"**a* b**", "<p><strong>a* b</strong></p>\n"},
        {"**a **b", "<p>**a **b</p>\n"},
        {"** a**", "<p>** a**</p>\n"},
        {"~one~", "<p><em>one</em></p>\n"},
        {"~~two~~", "<p><del>two</del></p>\n"},
        {"~~~three~~~", "<p>~<del>three</del>~</p>\n"},
        {"**a _b ~~c ~d~ c~~ b_ a**", "<p><strong>a <em>b <del>c <em>d</em> c</del> b</em> a</strong></p>\n"},
    });
}

TEST(Emphasis, Triple) {
    expectConversions({
        {"***both***", "<p><strong><em>both</em></strong></p>\n"},
        {"___both___", "<p><strong><em>both</em></strong></p>\n"},
        {"***a** b*", "<p>*<strong>a</strong> b*</p>\n"},
        {"***a* b**", "<p>*<strong>a* b</strong></p>\n"},
        {"***a ***", "<p>***a ***</p>\n"},
        {"****a****", "<p>*<strong><em>a</em></strong>*</p>\n"},
        // The first candidate follows a space, so only a double opener is left.
        {"***a *b* c***", "<p>*<strong>a <em>b</em> c</strong>*</p>\n"},
    });
}

TEST(Emphasis, EscapedDelimitersNeverClose) {
    expectConversions({
        {"*a\\*b*", "<p><em>a*b</em></p>\n"},
        // The escape test looks at the one byte before, even when that
        // backslash is itself escaped.
        {"*a\\\\*b*", "<p><em>a\\*b</em></p>\n"},
        {"**a\\**b**", "<p><strong>a**b</strong></p>\n"},
        {"**a\\***b", "<p><strong>a*</strong>b</p>\n"},
    });
}

TEST(Emphasis, CodeSpansHideDelimitersUnlessUnclosed) {
    expectConversions({
        {"*a `b*` c*", "<p><em>a <code>b*</code> c</em></p>\n"},
        {"*a `b* c", "<p><em>a `b</em> c</p>\n"},
        // The fallback of the first backtick dies with its closing backtick.
        {"*a `b* c` d", "<p>*a <code>b* c</code> d</p>\n"},
        {"*a `b` `c* d", "<p><em>a <code>b</code> `c</em> d</p>\n"},
    });
}

TEST(Emphasis, BracketsHideDelimitersOnlyBeforeASecondPart) {
    expectConversions({
        {"*a [b*] c", "<p><em>a [b</em>] c</p>\n"},
        {"*a [b* c", "<p><em>a [b</em> c</p>\n"},
        {"*a [b] c*", "<p><em>a [b] c</em></p>\n"},
        // Looking for the second "(" with no fallback: a delimiter met first closes.
        {"*a [b] (c* d", "<p><em>a [b] (c</em> d</p>\n"},
        {"*a [b] (c (d* e", "<p><em>a [b] (c (d</em> e</p>\n"},
        // With a fallback, delimiters met on the way are ignored.
        {"*a [b*] (c* d", "<p><em>a [b</em>] (c* d</p>\n"},
        {"*a [b*] (c (d* e", "<p><em>a [b*] (c (d</em> e</p>\n"},
        {"*a [b*]\n[c* d", "<p><em>a [b</em>]\n[c* d</p>\n"},
    });
}

TEST(Emphasis, ContentPastTheDepthLimitIsDropped) {
    EXPECT_EQ(parsedAtDepth("*a* b", 14), "<p><em>a</em> b</p>\n");
    EXPECT_EQ(parsedAtDepth("*a* b", 15), "<p><em></em> b</p>\n");
    EXPECT_EQ(parsedAtDepth("***a*** b", 15), "<p><strong><em></em></strong> b</p>\n");
    EXPECT_EQ(parsedAtDepth("*a* b", 16), "<p></p>\n");
}

TEST(CodeSpans, RunsAndContent) {
    expectConversions({
        {"``a ` b``", "<p><code>a ` b</code></p>\n"},
        {"`*a* [b] <i> \\*`", "<p><code>*a* [b] &lt;i&gt; \\*</code></p>\n"},
        {"`&amp;`", "<p><code>&amp;amp;</code></p>\n"},
        {"``a```", "<p><code>a</code>`</p>\n"},
        {"`\ta\n `", "<p><code>\ta\n</code></p>\n"},
        {"a `  ` b", "<p>a  b</p>\n"},
        {"`a", "<p>`a</p>\n"},
        // A run without a closing run is retried one backtick shorter.
        {"``x`", "<p>`<code>x</code></p>\n"},
    });
}

TEST(HardBreaks, SpacesAndBackslash) {
    expectConversions({
        {"a  \nb", "<p>a<br>\nb</p>\n"},
        {"a     \nb", "<p>a<br>\nb</p>\n"},
        {"a \nb", "<p>a\nb</p>\n"},
        {"a\\\nb", "<p>a<br>\nb</p>\n"},
        {"a\t\nb", "<p>a\t\nb</p>\n"},
        {"a \t\nb", "<p>a \t\nb</p>\n"},
        {"a   b", "<p>a   b</p>\n"},
        {"*a  \nb*", "<p><em>a<br>\nb</em></p>\n"},
        {"text\\", "<p>text</p>\n"},
    });
}

TEST(BackslashEscapes, EscapableCharactersOnly) {
    expectConversions({
        {"\\*not emphasis\\*", "<p>*not emphasis*</p>\n"},
        {"\\\\", "<p>\\</p>\n"},
        {"\\\\\\`\\*\\_\\{\\}\\[\\]\\(\\)\\#\\+\\-\\.\\!\\:\\|\\&\\<\\>\\~\\^",
         "<p>\\`*_{}[]()#+-.!:|&amp;&lt;&gt;~^</p>\n"},
        {"\\q \\1 \\ x \\$ \\@", "<p>\\q \\1 \\ x \\$ \\@</p>\n"},
        {"\\`a`", "<p>`a`</p>\n"},
        {"\\<b>", "<p>&lt;b&gt;</p>\n"},
    });
}

TEST(EntityReferences, KeptAsEscapedText) {
    expectConversions({
        {"AT&T", "<p>AT&amp;T</p>\n"},
        {"&amp;", "<p>&amp;</p>\n"},
        {"a &amp;amp; b", "<p>a &amp;amp; b</p>\n"},
        {"&copy; &#169; &#xA9; &;", "<p>&amp;copy; &amp;#169; &amp;#xA9; &amp;;</p>\n"},
        {"& x &a b; &##1;", "<p>&amp; x &amp;a b; &amp;##1;</p>\n"},
    });
}

TEST(RawHtml, TagsAndComments) {
    expectConversions({
        {"<b>x</b>", "<p><b>x</b></p>\n"},
        {"a <b>bold</b> word", "<p>a <b>bold</b> word</p>\n"},
        {"a <b>bold</b> *word*", "<p>a <b>bold</b> <em>word</em></p>\n"},
        {"<span class=x>y</span>", "<p><span class=x>y</span></p>\n"},
        {"<a.b+c-d> <1> </x >", "<p><a.b+c-d> <1> </x ></p>\n"},
        {"<a_b@c>", "<p><a_b@c></p>\n"},
        {"a <3 b", "<p>a &lt;3 b</p>\n"},
        {"< b> <> </> <=", "<p>&lt; b&gt; &lt;&gt; &lt;/&gt; &lt;=</p>\n"},
        {"<b x=a>c>", "<p><b x=a>c&gt;</p>\n"},
        {"<!-- note -->", "<p><!-- note --></p>\n"},
        {"<!-- a\n*b* -->", "<p><!-- a\n*b* --></p>\n"},
        {"<!---> <!---->", "<p><!---> <!----></p>\n"},
    });
}

// Hostile inputs that a search restarting from every opener would make
// quadratic, pinned at three repetitions each; the adversarial benchmark's
// growth check runs such inputs at sizes where time would show it.
TEST(InlinePerformance, HostilePiecesPinnedAtSmallSizes) {
    struct Case {
        std::string_view piece;
        std::string_view thrice;
    };
    const Case cases[] = {
        {"*a ", "<p>*a *a *a</p>\n"},
        {"_a ", "<p>_a _a _a</p>\n"},
        {"~a ", "<p>~a ~a ~a</p>\n"},
        {"**a ", "<p>**a **a **a</p>\n"},
        {"*[", "<p><em>[</em>[*[</p>\n"},
        {"*\\\\*", "<p><em>\\*</em>\\**\\*</p>\n"},
        {"**a\\\\**x*y", "<p><strong>a\\**x*y</strong>a\\<strong>x*y</strong>a\\**x*y</p>\n"},
        {"*`a*`", "<p><em><code>a*</code></em><code>a*</code>*<code>a*</code></p>\n"},
        {"`", "<p>&rdquo;`</p>\n"},
        {"``a", "<p><code>a</code>a&rdquo;a</p>\n"},
        {"`` ", "<p> &ldquo;</p>\n"},
        {"<a", "<p>&lt;a&lt;a&lt;a</p>\n"},
        {"<!--", "<p>&lt;!&ndash;&lt;!&ndash;&lt;!&ndash;</p>\n"},
        {"<a:", "<p>&lt;a:&lt;a:&lt;a:</p>\n"},
        {"*a [b] (", "<p>*a [b] (*a [b] (*a [b] (</p>\n"},
        {"*[b [", "<p><em>[b [</em>[b [*[b [</p>\n"},
        {"[*[", "<p>[<em>[[</em>[[*[</p>\n"},
        {"&a", "<p>&amp;a&amp;a&amp;a</p>\n"},
        {"a     b", "<p>a     ba     ba     b</p>\n"},
        {"*a `", "<p>*a <code>*a</code>*a `</p>\n"},
        {"*[*](", "<p><em>[<em>](</em>[*](</em>[*](</p>\n"},
        {"***a ", "<p>***a ***a ***a</p>\n"},
        {"~~a ", "<p>~~a ~~a ~~a</p>\n"},
        {"_`_[_", "<p><em><code>_[__</code></em>[_<em>`</em>[_</p>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.piece)));
        EXPECT_EQ(md::convertMarkdown(repeat(c.piece, 3)), c.thrice);
    }
}

// A closer search that passes many delimiters it cannot close at (escaped,
// in code spans, lone ones for a double opener) is answered through the
// memo a long walk builds, and must close where a short walk would.
TEST(InlinePerformance, LongCloserSearchesCloseLikeShortOnes) {
    const std::string escaped = repeat(" \\*", 40);
    const std::string shownEscaped = repeat(" *", 40);
    const std::string spans = repeat(" `*`", 40);
    const std::string shownSpans = repeat(" <code>*</code>", 40);
    const std::string lone = repeat(" *x", 40);
    expectConversions({
        {"*a" + escaped + " b*", paragraph("<em>a" + shownEscaped + " b</em>")},
        {"*a *b" + escaped + " c*", paragraph("*a <em>b" + shownEscaped + " c</em>")},
        {"*a" + spans + " b*", paragraph("<em>a" + shownSpans + " b</em>")},
        {"**a" + lone + " b**", paragraph("<strong>a" + lone + " b</strong>")},
        {"~~a" + repeat(" \\~", 40) + " ~b~~", paragraph("<del>a" + repeat(" ~", 40) + " ~b</del>")},
        {"**a" + escaped + " b**", paragraph("<strong>a" + shownEscaped + " b</strong>")},
    });
}

TEST(InlinePerformance, UnclosedDelimitersStayText) {
    const size_t n = 50000;
    std::string stars = repeat("*a ", n);
    stars.pop_back();
    EXPECT_EQ(md::convertMarkdown(stars), paragraph(stars));
    // No ">" anywhere, so no tag either.
    std::string angles = repeat("<a ", n);
    angles.pop_back();
    EXPECT_EQ(md::convertMarkdown(angles), paragraph(repeat("&lt;a ", n - 1) + "&lt;a"));
}

// Each escaped character is a run of its own, so escaped periods and hyphens
// never join into an ellipsis or a dash; two unmatched backticks in text
// become a double quote, and the hyphens of an unclosed comment a dash.
TEST(InlineWithSmartPunctuation, EscapesStandAlone) {
    expectConversions({
        {"\\.\\.\\. a\\-\\-b", "<p>... a--b</p>\n"},
        {"``x", "<p>&ldquo;x</p>\n"},
        {"a``x", "<p>a&rdquo;x</p>\n"},
        {"<!--> x <!-- a", "<p>&lt;!&ndash;&gt; x &lt;!&ndash; a</p>\n"},
    });
}

// A tag whose name is followed by ":" searches for its ">" where the address
// scan stopped, and there is no tag when that scan runs to the end of the
// text (the "<" is then text, and "\>" an escaped ">").
TEST(InlineWithLinks, TagsAfterAFailedAutolink) {
    expectConversions({
        {"<ab:\\>x y>", "<p><ab:\\>x y></p>\n"},
        {"<ab:\\>", "<p>&lt;ab:&gt;</p>\n"},
        {"<a_b@c.d>", "<p><a_b@c.d></p>\n"},
    });
}

// The text of the sixteenth nested link would be parsed at the seventeenth
// level, so that link is written empty.
TEST(InlineWithLinks, DepthLimitEmptiesTheInnermostLink) {
    std::string markdown = repeat("[x ", 15) + "[a](u)" + repeat("](u)", 15);
    std::string html = repeat("<a href=\"u\">x ", 15) + "<a href=\"u\"></a>" + repeat("</a>", 15);
    EXPECT_EQ(md::convertMarkdown(markdown), paragraph(html));
}
