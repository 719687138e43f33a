/*
 * Checks how Markdown is cut into headings, rules, code, quotes, HTML blocks and paragraphs. Many
 * cases compare the finished HTML through expectConversions. Where inline parsing would change the
 * text, outline() runs the block parser alone and writes its tree in a short notation. The
 * numbering of repeated heading ids is also compared with a plain second version of the rule, in
 * outlinesOfIds().
 */
#include <string>
#include <unordered_map>
#include <vector>

#include "markdown/block.h"
#include "cases.h"

namespace {

// Declared ahead because a quote's outline holds its children's outlines, and each child goes back
// through outlineBlock.
void outlineChildren(const md::Conversion& c, int parent, std::string& out);

// Appends one block in the short notation: "h2#x(T)" is a level 2 heading with id x and text T,
// and "quote[p(a) hr]" a quote with two children. The id of a code block follows a dot. A kind
// with no case of its own shows as "?", so an unexpected node makes the comparison fail.
void outlineBlock(const md::Conversion& c, int i, std::string& out) {
    const md::Node& n = c.nodes[i];
    switch (n.kind) {
        case md::Kind::Paragraph: out += "p(" + std::string(n.text) + ")"; break;
        case md::Kind::Heading:
            out += 'h';
            out += std::to_string(n.level);
            if (!md::attributesOf(c, n).id.empty()) (out += '#') += md::attributesOf(c, n).id;
            ((out += '(') += n.text) += ')';
            break;
        case md::Kind::CodeBlock:
            out += "code";
            if (!md::attributesOf(c, n).id.empty()) (out += '.') += md::attributesOf(c, n).id;
            ((out += '(') += n.text) += ')';
            break;
        case md::Kind::HtmlBlock: ((out += "html(") += n.text) += ')'; break;
        case md::Kind::Rule: out += "hr"; break;
        case md::Kind::Quote:
            out += "quote[";
            outlineChildren(c, i, out);
            out += "]";
            break;
        default: out += "?"; break;
    }
}

void outlineChildren(const md::Conversion& c, int parent, std::string& out) {
    // Children form a chain: the parent knows the first, each child knows the next, and kNone ends
    // it.
    for (int i = c.nodes[parent].firstChild; i != md::kNone; i = c.nodes[i].next) {
        if (i != c.nodes[parent].firstChild) out += " ";
        outlineBlock(c, i, out);
    }
}

// The block tree with the raw text of its leaves, for inputs whose paragraph
// text inline parsing and smart punctuation rewrite when written.
std::string outline(std::string_view markdown) {
    md::Conversion c;
    int document = md::newNode(c, md::Kind::Document);
    // Only the block pass runs here, so the leaves still hold their backslashes, backticks and
    // line breaks as written.
    md::parseBlocks(c, document, markdown);
    std::string out;
    outlineChildren(c, document, out);
    return out;
}

struct OutlineCase {
    std::string_view markdown;
    std::string_view blocks;
};

void expectOutlines(std::initializer_list<OutlineCase> cases) {
    for (const OutlineCase& c : cases) {
        // Printed in escaped form, so that tabs and line feeds in the failing input can be seen.
        SCOPED_TRACE(testing::Message() << "markdown: " << testing::PrintToString(std::string(c.markdown)));
        EXPECT_EQ(outline(c.markdown), c.blocks);
    }
}

}  // namespace

// Closing hashes are dropped only when they end the line: "## Title ##" loses them, but two blanks
// after them keep them as text. No blank is needed before them, so "C#" becomes "C". A carriage
// return is not part of the line end and stays in the text.
TEST(AtxHeadings, LevelsTextAndClosingHashes) {
    expectConversions({
        {"# One\n", "<h1>One</h1>\n"},
        {"###### Six\n", "<h6>Six</h6>\n"},
        {"#   spaced   \n", "<h1>spaced</h1>\n"},
        {"## Title ##\n", "<h2>Title</h2>\n"},
        {"## Title ##  \n", "<h2>Title ##</h2>\n"},
        {"# C#\n", "<h1>C</h1>\n"},
        {"# Title", "<h1>Title</h1>\n"},
        {"# a\r\n", "<h1>a\r</h1>\n"},
        {"# a\n# b\n", "<h1>a</h1>\n\n<h1>b</h1>\n"},
    });
    // A hash escaped by an odd number of backslashes stays for inline parsing.
    expectOutlines({
        {"# C\\#\n", "h1(C\\#)"},
        {"# C\\\\#\n", "h1(C\\\\)"},
        {"# C\\\\\\# #\n", "h1(C\\\\\\#)"},
    });
}

// A heading left without text is used up but writes nothing, even when it carries an id. Its line
// does not fall back to being a paragraph.
TEST(AtxHeadings, EmptyHeadingsWriteNothing) {
    expectConversions({
        {"# \n", ""},
        {"# #\n", ""},
        {"# {#only}\n", ""},
        {"# ###\nnext\n", "<p>next</p>\n"},
    });
}

// A heading needs one to six hashes at the very start of the line and then a space. A tab, a line
// end, a seventh hash or a leading blank each make the line a paragraph.
TEST(AtxHeadings, WhatIsNoHeading) {
    expectConversions({
        {"#hashtag\n", "<p>#hashtag</p>\n"},
        {"#######x\n", "<p>#######x</p>\n"},
        {"####### x\n", "<p>####### x</p>\n"},
        {"#\tx\n", "<p>#\tx</p>\n"},
        {"#\n", "<p>#</p>\n"},
        {".# Abstract\n", "<p>.# Abstract</p>\n"},
        {" # indented\n", "<p># indented</p>\n"},
    });
}

// What stands between "{#" and "}" becomes the id unchanged, blanks and "&" included. An empty
// "{#}" is removed and gives no id, while an unclosed one stays in the text. Hashes before the id
// still count as closing hashes.
TEST(AtxHeadings, ExplicitIds) {
    expectConversions({
        {"# Intro {#intro}\n", "<h1 id=\"intro\">Intro</h1>\n"},
        {"# Title ## {#x}\n", "<h1 id=\"x\">Title</h1>\n"},
        {"# T {#a b&c}\n", "<h1 id=\"a b&c\">T</h1>\n"},
        {"# T {#}\n", "<h1>T</h1>\n"},
        {"# T {#x\n", "<h1>T {#x</h1>\n"},
        {"# T {x}\n", "<h1>T {x}</h1>\n"},
    });
}

// The heading ends at the "}" and the rest of the line is parsed as if it began a line. Four
// blanks there make it indented code, and a hash with a space makes it another heading.
TEST(AtxHeadings, TextAfterTheIdStartsANewBlock) {
    expectConversions({
        {"# Title {#x} more\n", "<h1 id=\"x\">Title</h1>\n\n<p>more</p>\n"},
        {"# T {#x}    code\n", "<h1 id=\"x\">T</h1>\n\n<pre><code>code\n</code></pre>\n"},
        {"# {#x} more\n", "<p>more</p>\n"},
        {"# T {#x}# U\n", "<h1 id=\"x\">T</h1>\n\n<h1>U</h1>\n"},
        {"# T {#x}\nnext\n", "<h1 id=\"x\">T</h1>\n\n<p>next</p>\n"},
    });
}

// No blank line is needed before a heading. Even an empty one, which writes nothing, splits the
// text around it into two paragraphs.
TEST(AtxHeadings, InterruptAParagraph) {
    expectConversions({
        {"text\n# Head\nmore\n", "<p>text</p>\n\n<h1>Head</h1>\n\n<p>more</p>\n"},
        {"text\n# \nmore\n", "<p>text</p>\n\n<p>more</p>\n"},
    });
}

TEST(HeadingIds, RepeatedIdsAreNumbered) {
    expectConversions({
        {"# Intro {#intro}\n\n# Intro {#intro}\n", "<h1 id=\"intro\">Intro</h1>\n\n<h1 id=\"intro-1\">Intro</h1>\n"},
    });
    // In the second case "i-1" was written by hand, so the repeated "i" cannot have it. The search
    // goes on from "i-1" itself, whose first free form is "i-1-1".
    expectOutlines({
        {"# a {#i}\n# b {#i}\n# c {#i}\n", "h1#i(a) h1#i-1(b) h1#i-2(c)"},
        {"# a {#i-1}\n# b {#i}\n# c {#i}\n", "h1#i-1(a) h1#i(b) h1#i-1-1(c)"},
        // The next numbered form is taken after the count moved on.
        {"# a {#i}\n# b {#i}\n# c {#i-2}\n# d {#i}\n", "h1#i(a) h1#i-1(b) h1#i-2(c) h1#i-1-1(d)"},
        // An empty heading takes no id.
        {"# {#i}\n# b {#i}\n", "h1#i(b)"},
        // Ids inside containers count in document order.
        {"# a {#i}\n> # b {#i}\n\n# c {#i}\n", "h1#i(a) quote[h1#i-1(b)] h1#i-2(c)"},
    });
}

// Headings with these ids, outlined by the converter and by a plain
// rendering of the id rule.
struct IdOutlines {
    std::string converted;
    std::string expected;
};

IdOutlines outlinesOfIds(const std::vector<std::string>& ids) {
    std::unordered_map<std::string, unsigned> table;
    // Gives the id a heading receives and records it. The table holds each id given out with the
    // number of its last numbered form, so those forms count as taken as well.
    auto plainRule = [&table](std::string id) {
        while (table.contains(id)) {
            // The id is known to be in the table here, so reading its count adds no entry.
            std::string candidate = id + "-" + std::to_string(table[id] + 1);
            if (!table.contains(candidate)) {
                // The count moves only when the form is free. For "i", "i", "i-2", "i" it stands
                // at 1 when the last one comes; "i-2" is taken, so the search moves to "i-1" and
                // ends at "i-1-1".
                ++table[id];
                id = candidate;
            } else {
                // The count is left as it was and the longer id is tried next. The id grows on
                // each such turn, so the loop must reach one that is not in the table.
                id += "-1";
            }
        }
        table[id] = 0;
        return id;
    };
    std::string markdown;
    std::string blocks;
    for (const std::string& id : ids) {
        markdown += "# h {#" + id + "}\n";
        // Built in the notation of outline(), with a blank between blocks, so the two strings can
        // be compared directly.
        blocks += (blocks.empty() ? "h1#" : " h1#") + plainRule(id) + "(h)";
    }
    return {outline(markdown), blocks};
}

TEST(HeadingIds, MatchTheRule) {
    // Ids whose numbered forms collide in many ways.
    std::vector<std::string> colliding;
    // The list goes in three times, so the later rounds meet both the ids written in it and the
    // forms given out before.
    for (int i = 0; i < 3; ++i) {
        colliding.insert(colliding.end(), {"a", "a-1-1", "a", "a-1", "a", "a-2", "a", "a-1", "a-1-2", "a", "a-1", "a",
                                           "a-3-1", "a-3", "a"});
    }
    // Many ids in turn, with some of the forms about to be given out written
    // first.
    std::vector<std::string> inTurn;
    for (int round = 0; round < 6; ++round) {
        for (int base = 0; base < 100; ++base) {
            std::string id = "b";
            id += std::to_string(base);
            inTurn.push_back(id);
            // Writes some numbered forms ahead of their turn. In round 0 "b0" is followed by
            // "b0-2"; round 1 then gives "b0-1", and round 2 finds "b0-2" taken and must give
            // "b0-1-1".
            if (base % 7 == round) inTurn.push_back(id + "-" + std::to_string(round + 2));
        }
    }
    const std::vector<std::string> cases[] = {
        colliding,
        inTurn,
        // Forms written before the id they are forms of.
        {"c-2", "c-3-1", "c", "c", "c", "c-3", "c", "c-2", "c-1", "c-1-1", "c"},
        // Names that only look like numbered forms.
        {"d", "d", "d", "d-01", "d-1x", "d-", "d-4294967297", "d-1-", "-1", "d-0", "d", "d-2"},
    };
    for (const std::vector<std::string>& ids : cases) {
        IdOutlines outlines = outlinesOfIds(ids);
        EXPECT_EQ(outlines.converted, outlines.expected);
    }
}

// Only the line right above the underline becomes the heading; the lines before it stay a
// paragraph. One "=" is enough. An id in braces is not read here and stays in the text.
TEST(UnderlinedHeadings, SplitTheParagraph) {
    expectConversions({
        {"para\n===\n", "<h1>para</h1>\n"},
        {"one\ntwo\n===\n", "<p>one</p>\n\n<h1>two</h1>\n"},
        {"  title  \n---  \n", "<h2>title</h2>\n"},
        {"a\n=\nb\n", "<h1>a</h1>\n\n<p>b</p>\n"},
        {"a {#x}\n===\n", "<h1>a {#x}</h1>\n"},
    });
}

// An underline needs text above it, must start at the first column and must end with a newline. A
// row that fails this stays text, unless it is a rule, as " - - -" is, which then ends the
// paragraph.
TEST(UnderlinedHeadings, WhatIsNoUnderline) {
    expectConversions({
        {"===\n", "<p>===</p>\n"},
        {"a\n===", "<p>a\n===</p>\n"},
        {"a\n - - -\n", "<p>a</p>\n\n<hr>\n"},
        {"a\n ===\n", "<p>a\n ===</p>\n"},
        {"a\n==x\n", "<p>a\n==x</p>\n"},
        {"a\n***\n", "<p>a</p>\n\n<hr>\n"},
    });
}

// A rule is three or more of the same mark, with spaces allowed between and after them and up to
// three before. It needs no newline at the end of the text. A leading tab makes the line code
// instead.
TEST(HorizontalRules, Forms) {
    expectConversions({
        {"***\n", "<hr>\n"},
        {" - - -\n", "<hr>\n"},
        {"_____\n", "<hr>\n"},
        {"   * * *   \n", "<hr>\n"},
        {"***", "<hr>\n"},
        {"\t---\n", "<pre><code>---\n</code></pre>\n"},
        {"a\n\n***\n\nb\n", "<p>a</p>\n\n<hr>\n\n<p>b</p>\n"},
    });
    // Two marks, mixed marks, a tab between marks, or text after them make no rule.
    expectOutlines({
        {"--\n", "p(--)"},
        {"*-*\n", "p(*-*)"},
        {"_ _\t_\n", "p(_ _\t_)"},
        {"***x\n", "p(***x)"},
    });
}

// One step of indentation is removed, four spaces or one tab, and anything deeper is kept. Blank
// lines between code lines belong to the block and lose their own blanks, while those at the end
// are dropped. A less indented line ends the block.
TEST(IndentedCode, IndentationAndBlankLines) {
    expectConversions({
        {"    code\n", "<pre><code>code\n</code></pre>\n"},
        {"\tcode", "<pre><code>code\n</code></pre>\n"},
        {"    a\n\n\n    b\n\n\n", "<pre><code>a\n\n\nb\n</code></pre>\n"},
        {"      deeper\n\t\tx\n", "<pre><code>  deeper\n\tx\n</code></pre>\n"},
        {"    a\n  \t  \n    b\n", "<pre><code>a\n\nb\n</code></pre>\n"},
        {"    a\nb\n", "<pre><code>a\n</code></pre>\n\n<p>b</p>\n"},
        {"    - item\n", "<pre><code>- item\n</code></pre>\n"},
        {"    <&\">\n", "<pre><code>&lt;&amp;&quot;&gt;\n</code></pre>\n"},
        {"    a \r\n", "<pre><code>a \r\n</code></pre>\n"},
    });
}

// The closing fence must have the same character and exactly the same length as the opening one,
// so five backticks do not close four. It may be indented by up to three spaces; with four it is
// content. The last fence may end the text without a newline.
TEST(FencedCode, FencesAndContent) {
    expectConversions({
        {"```\ncode\n```\n", "<pre><code>code\n</code></pre>\n"},
        {"~~~\na\n\n  b\n~~~", "<pre><code>a\n\n  b\n</code></pre>\n"},
        {"```\n```\n", "<pre><code></code></pre>\n"},
        {"   ```\nx\n   ```   \n", "<pre><code>x\n</code></pre>\n"},
        {"````\n```\n`````\n````\n", "<pre><code>```\n`````\n</code></pre>\n"},
        {"```\n~~~\n```\n", "<pre><code>~~~\n</code></pre>\n"},
        {"```\n    ```\n```\n", "<pre><code>    ```\n</code></pre>\n"},
        {"```\n<a & \"b\">\n```\n", "<pre><code>&lt;a &amp; &quot;b&quot;&gt;\n</code></pre>\n"},
        {"```\na\n```\nafter\n", "<pre><code>a\n</code></pre>\n\n<p>after</p>\n"},
    });
}

// The language may stand alone or in braces, where only the first word counts. It goes into the
// class as it is, without escaping, as the last case pins. Empty braces give no class.
TEST(FencedCode, InfoText) {
    expectConversions({
        {"```shell\nx\n```\n", "<pre><code class=\"language-shell\">x\n</code></pre>\n"},
        {"```   shell  \nx\n```\n", "<pre><code class=\"language-shell\">x\n</code></pre>\n"},
        {"```{ shell -x }\nx\n```\n", "<pre><code class=\"language-shell\">x\n</code></pre>\n"},
        {"``` {\tc++\v}\nx\n```\n", "<pre><code class=\"language-c++\">x\n</code></pre>\n"},
        {"```{}\nx\n```\n", "<pre><code>x\n</code></pre>\n"},
        {"```a<b\"\nx\n```\n", "<pre><code class=\"language-a<b\"\">x\n</code></pre>\n"},
    });
}

// Backslashes and character references are resolved before the language is cut at a blank, so
// "a&#32;b" in braces gives only "a". An escaped "&" begins no reference. References that are
// unknown, lack their semicolon or have too large a number stay as written.
TEST(FencedCode, InfoIsUnescaped) {
    expectConversions({
        {"```c\\+\\+\nx\n```\n", "<pre><code class=\"language-c++\">x\n</code></pre>\n"},
        {"```a\\b\nx\n```\n", "<pre><code class=\"language-a\\b\">x\n</code></pre>\n"},
        {"```&lt;&#65;&#x42;&#X43;&#x6a;\nx\n```\n", "<pre><code class=\"language-<ABCj\">x\n</code></pre>\n"},
        {"```&nosuch;&amp&copy;\nx\n```\n", "<pre><code class=\"language-&nosuch;&amp\xc2\xa9\">x\n</code></pre>\n"},
        {"```&#123456789;\nx\n```\n", "<pre><code class=\"language-&#123456789;\">x\n</code></pre>\n"},
        {"```\\&amp;\nx\n```\n", "<pre><code class=\"language-&amp;\">x\n</code></pre>\n"},
        {"```{a&#32;b}\nx\n```\n", "<pre><code class=\"language-a\">x\n</code></pre>\n"},
    });
}

// The opening line allows one bare word or one closed pair of braces, with nothing but spaces
// around it. A second word, a tab, a carriage return or text after the braces makes the whole a
// paragraph.
TEST(FencedCode, LinesThatOpenNoFence) {
    expectOutlines({
        {"``` shell title\nx\n```\n", "p(``` shell title\nx\n```)"},
        {"```\tshell\nx\n```\n", "p(```\tshell\nx\n```)"},
        {"```shell\r\nx\n```\n", "p(```shell\r\nx\n```)"},
        {"```{a} b\nx\n```\n", "p(```{a} b\nx\n```)"},
        {"```{a\nx\n```\n", "p(```{a\nx\n```)"},
        {"```{a}}\nx\n```\n", "p(```{a}}\nx\n```)"},
        {"``\nx\n``\n", "p(``\nx\n``)"},
        {"    ```\n    x\n    ```\n", "code(```\nx\n```\n)"},
    });
}

// Without a fitting closing fence the opening line is ordinary text, and so are the lines after
// it. A fence that is longer, shorter or of the other character does not fit.
TEST(FencedCode, AnUnclosedFenceIsNoBlock) {
    expectOutlines({
        {"```\n", "p(```)"},
        {"```", "p(```)"},
        {"```\nx", "p(```\nx)"},
        {"````\nx\n```\n", "p(````\nx\n```)"},
        {"```\nx\n~~~\n", "p(```\nx\n~~~)"},
        {"```\nx\n ````\n", "p(```\nx\n ````)"},
        // The first fence closes at the first fitting line; the last line is
        // a fence of its own that never closes.
        {"```\n\n```\n```\n", "code(\n) p(```)"},
    });
}

// The closing fence has to be found before the paragraph is ended; otherwise "~~~x" stays a line
// of the paragraph.
TEST(FencedCode, OnlyACompleteFenceEndsAParagraph) {
    expectConversions({
        {"text\n```\ncode\n```\n", "<p>text</p>\n\n<pre><code>code\n</code></pre>\n"},
    });
    expectOutlines({
        {"text\n~~~x\ncode\n", "p(text\n~~~x\ncode)"},
    });
}

// The mark may have up to three spaces before it, and one space after it is removed, so ">  b"
// keeps one. Lines without a mark still belong to the quote until a blank line, even a heading. A
// tab after the mark is kept and makes indented code.
TEST(BlockQuotes, LinesAndLazyContinuation) {
    expectConversions({
        {"> a\n", "<blockquote>\n<p>a</p>\n</blockquote>\n"},
        {"> a\nb\n", "<blockquote>\n<p>a\nb</p>\n</blockquote>\n"},
        {">a\n   >  b\n", "<blockquote>\n<p>a\n b</p>\n</blockquote>\n"},
        {"> a\n# h\n", "<blockquote>\n<p>a</p>\n\n<h1>h</h1>\n</blockquote>\n"},
        {">\n", "<blockquote></blockquote>\n"},
        {">\tcode\n", "<blockquote>\n<pre><code>code\n</code></pre>\n</blockquote>\n"},
        {"    > code\n", "<pre><code>&gt; code\n</code></pre>\n"},
        {"> a\n\n***\n", "<blockquote>\n<p>a</p>\n</blockquote>\n\n<hr>\n"},
    });
}

// After blank lines the quote goes on if the next line has a mark, so "> a" and "> b" share one
// quote. Any other line there begins a block outside it.
TEST(BlockQuotes, BlankLines) {
    expectConversions({
        {"> a\n\n> b\n", "<blockquote>\n<p>a</p>\n\n<p>b</p>\n</blockquote>\n"},
        {"> a\n\nb\n", "<blockquote>\n<p>a</p>\n</blockquote>\n\n<p>b</p>\n"},
        {"> a\n\n\n> b\n", "<blockquote>\n<p>a</p>\n\n<p>b</p>\n</blockquote>\n"},
        {"> a\n\n", "<blockquote>\n<p>a</p>\n</blockquote>\n"},
        {"> a\n  \t\nb\n", "<blockquote>\n<p>a</p>\n</blockquote>\n\n<p>b</p>\n"},
        {"> a\n>\n> b\n", "<blockquote>\n<p>a</p>\n\n<p>b</p>\n</blockquote>\n"},
    });
}

// Fifteen quotes inside each other are written with their content. The sixteenth is still written,
// but empty, and the text in it is lost.
TEST(BlockQuotes, NestedQuotesAndTheNestingLimit) {
    std::string open;
    std::string close;
    for (int i = 0; i < 15; ++i) {
        open += "<blockquote>\n";
        close += "</blockquote>\n";
    }
    std::string fifteen = std::string(15, '>') + " x\n";
    std::string sixteen = std::string(16, '>') + " x\n";
    std::string fifteenHtml = open + "<p>x</p>\n" + close;
    std::string sixteenHtml = open + "<blockquote></blockquote>\n" + close;
    expectConversions({
        {"> > a\n", "<blockquote>\n<blockquote>\n<p>a</p>\n</blockquote>\n</blockquote>\n"},
        {fifteen, fifteenHtml},
        {sixteen, sixteenHtml},
    });
}

// A blank line normally ends a quote, but not while a fence is open in it; the fence then takes
// the lines up to its closing one. Two words after the backticks open no fence, so in the last
// case the blank line does end the quote.
TEST(BlockQuotes, AFenceCarriesTheQuoteLineAcrossLines) {
    expectConversions({
        // The fence's lines enter the quote as they stand, ">" included.
        {"> ```\n> a\n```\n", "<blockquote>\n<pre><code>&gt; a\n</code></pre>\n</blockquote>\n"},
        {"> a\n```\n\n```\n", "<blockquote>\n<p>a</p>\n\n<pre><code>\n</code></pre>\n</blockquote>\n"},
    });
    expectOutlines({
        // The fence opens after other text on the line; its blank line does
        // not end the quote.
        {"> x ```\n\n```\n", "quote[p(x ```) p(```)]"},
        {"> x ```\n\n```\n\ny\n", "quote[p(x ```) p(```)] p(y)"},
        // Only the rest of a backtick run opens: "``" before it stays text.
        {"> x`````\n\n```\n", "quote[p(x`````) p(```)]"},
        {"> x ``` y\n\n```\n", "quote[p(x ``` y) p(```)]"},
        {"> x ``` y z\n\n```\n", "quote[p(x ``` y z)] p(```)"},
    });
}

// The block is copied as it stands, blank lines and blanks after the closing tag included. Nothing
// inside is read as Markdown.
TEST(HtmlBlocks, TagBlocks) {
    expectConversions({
        {"<div>\nhello\n</div>\n\nnext\n", "<div>\nhello\n</div>\n\n<p>next</p>\n"},
        {"<div>\n*not* markdown\n\n# nor this\n</div>\n", "<div>\n*not* markdown\n\n# nor this\n</div>\n"},
        {"<div>\n</div>  \n", "<div>\n</div>  \n"},
        {"<div>\n</div>\n   \nnext\n", "<div>\n</div>\n   \n\n<p>next</p>\n"},
        {"<div>x</div>\n", "<div>x</div>\n"},
        {"<h1 class=\"t\">\n</h1>\n", "<h1 class=\"t\">\n</h1>\n"},
        {"<div>\n</div>\n\n<p>\n</p>\n", "<div>\n</div>\n\n<p>\n</p>\n"},
        {"a\n\n<hr>\n", "<p>a</p>\n\n<hr>\n"},
    });
}

// A closing tag fits when only blanks follow it on its line and then a blank line or the end of
// the text. Nesting is not counted: the inner closing tag followed by a blank line ends the block,
// and the outer one is left as a paragraph.
TEST(HtmlBlocks, TheFirstFittingClosingTagEnds) {
    expectOutlines({
        {"<div>\n<div>\n</div>\n\n</div>\n", "html(<div>\n<div>\n</div>) p(</div>)"},
        {"<div>\n</div> x\n</div>\n", "html(<div>\n</div> x\n</div>)"},
        {"<div>\n</div>\nx\n</div>\n", "html(<div>\n</div>\nx\n</div>)"},
        {"<div>\n</div>\n\n\nx\n", "html(<div>\n</div>) p(x)"},
    });
}

// The tag must be a known block name in lower case and its closing tag must match it exactly. The
// block also needs its final newline and cannot interrupt a paragraph. Whatever fails this is read
// as a paragraph.
TEST(HtmlBlocks, LinesThatAreNoBlock) {
    expectOutlines({
        {"<div>\nhello\n</div>\nnext\n", "p(<div>\nhello\n</div>\nnext)"},
        {"<div>\n</div>", "p(<div>\n</div>)"},
        {"<div>\n</DIV>\n", "p(<div>\n</DIV>)"},
        {"<DIV>\n</DIV>\n", "p(<DIV>\n</DIV>)"},
        {"<ins>\n</ins>\n", "p(<ins>\n</ins>)"},
        {"<del>\n</del>\n", "p(<del>\n</del>)"},
        {"<divx>\n</divx>\n", "p(<divx>\n</divx>)"},
        {"text\n<div>\n</div>\n", "p(text\n<div>\n</div>)"},
        {"<div>\n</div\n", "p(<div>\n</div)"},
    });
}

// A comment may run over blank lines and needs no blank line after it, but only blanks may follow
// its end on that line. The first end mark decides: in the last case text follows it, so the later
// one does not help. A final newline is required.
TEST(HtmlBlocks, Comments) {
    expectConversions({
        {"<!-- note -->\n", "<!-- note -->\n"},
        {"<!-- a\n\nb -->  \nnext\n", "<!-- a\n\nb -->  \n\n<p>next</p>\n"},
        {"<!--->\n", "<!--->\n"},
    });
    expectOutlines({
        {"<!-- note --> text\n", "p(<!-- note --> text)"},
        {"<!-->\n", "p(<!-->)"},
        {"<!-- note -->", "p(<!-- note -->)"},
        {"<!-- open\n", "p(<!-- open)"},
        {"<!-- a --> b -->\n", "p(<!-- a --> b -->)"},
    });
}

// Unlike the tags with a closing tag, this one may be in upper case. It has to be complete on one
// line and to end with a newline, which a rule of stars does not need.
TEST(HtmlBlocks, RuleTags) {
    expectConversions({
        {"<hr>\n", "<hr>\n"},
        {"<hr/>\n", "<hr/>\n"},
        {"<HR>\n", "<HR>\n"},
        {"<hr class=\"x\" >\t\n", "<hr class=\"x\" >\t\n"},
    });
    expectOutlines({
        {"<hr>", "p(<hr>)"},
        {"<hr> x\n", "p(<hr> x)"},
        {"<hrx>\n", "p(<hrx>)"},
        {"<hr\n>\n", "p(<hr\n>)"},
    });
}

// Indentation is tested first, so four spaces turn a rule or a tag into code. In the fifth case
// the blank line ends the code, and the closing tag left over becomes a paragraph. An HTML block
// without its end falls back to a paragraph, which a heading can interrupt.
TEST(BlockDispatch, OrderOfTheTests) {
    expectConversions({
        {"    ***\n", "<pre><code>***\n</code></pre>\n"},
        {"* * *\n", "<hr>\n"},
        {"- - -\n", "<hr>\n"},
        {"   > q\n", "<blockquote>\n<p>q</p>\n</blockquote>\n"},
        {"    <div>\n\n</div>\n", "<pre><code>&lt;div&gt;\n</code></pre>\n\n<p></div></p>\n"},
    });
    expectOutlines({
        {"# h\n    code\n---\n> q\n\n<hr>\n", "h1(h) code(code\n) hr quote[p(q)] html(<hr>)"},
        {"<div>\n# h\n", "p(<div>) h1(h)"},
    });
}

// Each of these repeats a search to the span's end per line, or per
// position of a line, unless the searches are remembered; pinned at small
// sizes, and run large by the adversarial benchmark's growth check.
TEST(BlockLinearity, AdversarialInputsPinnedAtSmallSizes) {
    auto repeat = [](std::string_view piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    // The inputs are built at run time and so are owned strings, while the results can be views of
    // literals. In the last case the three repeats of "a" pass the taken "a-1" and "a-1-1" and
    // count on from there, giving "a-1-1-1", "a-1-1-2" and "a-1-1-3".
    const std::pair<std::string, std::string_view> cases[] = {
        {repeat("```a\n", 3), "<p><code>a\n</code>a\n&ldquo;`a</p>\n"},
        {repeat("<div>\n", 3), "<p><div>\n<div>\n<div></p>\n"},
        {repeat("<!--\n", 3), "<p>&lt;!&ndash;\n&lt;!&ndash;\n&lt;!&ndash;</p>\n"},
        {"> " + std::string(5, '`') + "\nx\n", "<blockquote>\n<p>&rdquo;&ldquo;`\nx</p>\n</blockquote>\n"},
        {"> " + repeat("``` ", 3) + "\nx\n", "<blockquote>\n<p> &ldquo;`\nx</p>\n</blockquote>\n"},
        {"# h {#a}\n# h {#a-1}\n# h {#a-1-1}\n" + repeat("# h {#a}\n", 3),
         "<h1 id=\"a\">h</h1>\n\n<h1 id=\"a-1\">h</h1>\n\n<h1 id=\"a-1-1\">h</h1>\n\n<h1 id=\"a-1-1-1\">h</h1>\n\n<h1 "
         "id=\"a-1-1-2\">h</h1>\n\n<h1 id=\"a-1-1-3\">h</h1>\n"},
    };
    for (const auto& [input, html] : cases) {
        SCOPED_TRACE(testing::PrintToString(input));
        EXPECT_EQ(md::convertMarkdown(input), html);
    }
}
