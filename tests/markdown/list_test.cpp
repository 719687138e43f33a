#include <string>

#include "cases.h"

namespace {

// A tight list nested `levels` deep, one item per level, each level indented
// by one more tab: "- x0", "\t- x1", "\t\t- x2", ...
std::string tabNestedList(int levels, const char* betweenLevels) {
    std::string markdown;
    for (int level = 0; level < levels; ++level) {
        if (level > 0) markdown += betweenLevels;
        markdown += std::string(size_t(level), '\t') + "- x" + std::to_string(level) + "\n";
    }
    return markdown;
}

}  // namespace

TEST(Lists, TightUnorderedAndOrdered) {
    expectConversions({
        {"- a\n- b\n", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
        {"- a\n+ b\n* c\n", "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n"},
        {"3. x\n7. y\n", "<ol>\n<li>x</li>\n<li>y</li>\n</ol>\n"},
        {"123456789012345678901234567890. x\n", "<ol>\n<li>x</li>\n</ol>\n"},
        {"   - a\n", "<ul>\n<li>a</li>\n</ul>\n"},
        {"- a", "<ul>\n<li>a</li>\n</ul>\n"},
    });
}

TEST(Lists, WhatIsNoItem) {
    expectConversions({
        {"1) x\n", "<p>1) x</p>\n"},
        {"-\n", "<p>-</p>\n"},
        {"-a\n", "<p>-a</p>\n"},
        {"1.x\n", "<p>1.x</p>\n"},
        {". x\n", "<p>. x</p>\n"},
        {"text\n- item\n", "<p>text\n- item</p>\n"},
    });
}

TEST(Lists, MarkerKindsSplitLists) {
    expectConversions({
        {"- a\n1. b\n", "<ul>\n<li>a</li>\n</ul>\n\n<ol>\n<li>b</li>\n</ol>\n"},
        {"1. a\n- b\n", "<ol>\n<li>a</li>\n</ol>\n\n<ul>\n<li>b</li>\n</ul>\n"},
        {"- a\n: b\n", "<ul>\n<li>a</li>\n</ul>\n\n<dl>\n<dd>b</dd>\n</dl>\n"},
    });
}

TEST(Lists, ItemText) {
    expectConversions({
        // The marker's own space or tab goes, then every further space.
        {"-\tx\n", "<ul>\n<li>x</li>\n</ul>\n"},
        {"-\t\tx\n", "<ul>\n<li>\tx</li>\n</ul>\n"},
        {"1.\t  x\n", "<ol>\n<li>x</li>\n</ol>\n"},
        // Empty items write no paragraph.
        {"- \n", "<ul>\n<li></li>\n</ul>\n"},
        {"-    \n- b\n", "<ul>\n<li></li>\n<li>b</li>\n</ul>\n"},
        {"- ", "<ul>\n<li></li>\n</ul>\n"},
        // Lazy continuation, whatever the line looks like.
        {"- a\nb\n", "<ul>\n<li>a\nb</li>\n</ul>\n"},
        {"- a\n***\n", "<ul>\n<li>a\n***</li>\n</ul>\n"},
        {"- a\n> b\n", "<ul>\n<li>a\n&gt; b</li>\n</ul>\n"},
        {"- a\n      b\n", "<ul>\n<li>a\n  b</li>\n</ul>\n"},
        {"- a\n\tb\n", "<ul>\n<li>a\nb</li>\n</ul>\n"},
        // Not looked at for block starts when it stays one paragraph.
        {"- # Title\n", "<ul>\n<li># Title</li>\n</ul>\n"},
        {"- > q\n", "<ul>\n<li>&gt; q</li>\n</ul>\n"},
        // Not trimmed like paragraph text: two spaces make a hard break.
        {"- a  \n- b\n", "<ul>\n<li>a<br>\n</li>\n<li>b</li>\n</ul>\n"},
    });
}

TEST(Lists, BlankLinesAndLooseness) {
    expectConversions({
        {"- a\n\n- b\n", "<ul>\n<li><p>a</p></li>\n\n<li><p>b</p></li>\n</ul>\n"},
        // Items read before the list turned loose are written loose as well.
        {"- a\n- b\n\n- c\n", "<ul>\n<li><p>a</p></li>\n\n<li><p>b</p></li>\n\n<li><p>c</p></li>\n</ul>\n"},
        // Several blank lines count as one.
        {"- a\n\n\n\n- b\n", "<ul>\n<li><p>a</p></li>\n\n<li><p>b</p></li>\n</ul>\n"},
        // A blank line that ends the list keeps it tight.
        {"- a\n\n  b\n", "<ul>\n<li>a</li>\n</ul>\n\n<p>b</p>\n"},
        {"- a\n- b\n\nc\n", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n\n<p>c</p>\n"},
        // Four spaces or a tab after a blank line continue the item.
        {"- a\n\n    b\n", "<ul>\n<li><p>a</p>\n\n<p>b</p></li>\n</ul>\n"},
        {"- a\n\n\tb\n- c\n", "<ul>\n<li><p>a</p>\n\n<p>b</p></li>\n\n<li><p>c</p></li>\n</ul>\n"},
        {"1. a\n\n    b\n    c\n", "<ol>\n<li><p>a</p>\n\n<p>b\nc</p></li>\n</ol>\n"},
        // An empty item stays empty in a loose list too.
        {"- \n\n- b\n", "<ul>\n<li></li>\n\n<li><p>b</p></li>\n</ul>\n"},
        {"- \n- b\n\n- c\n", "<ul>\n<li></li>\n\n<li><p>b</p></li>\n\n<li><p>c</p></li>\n</ul>\n"},
        // Blank lines at the end of the input are consumed, not added.
        {"- a\n\n\n", "<ul>\n<li>a</li>\n</ul>\n"},
        {"- a\n \t\n", "<ul>\n<li>a</li>\n</ul>\n"},
    });
}

TEST(Lists, NestedLists) {
    expectConversions({
        {"- a\n  - b\n", "<ul>\n<li>a\n\n<ul>\n<li>b</li>\n</ul></li>\n</ul>\n"},
        {"- a\n - b\n", "<ul>\n<li>a\n\n<ul>\n<li>b</li>\n</ul></li>\n</ul>\n"},
        {" - a\n- b\n", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
        {"- a\n  1. b\n  2. c\n- d\n", "<ul>\n<li>a\n\n<ol>\n<li>b</li>\n<li>c</li>\n</ol></li>\n<li>d</li>\n</ul>\n"},
        {"- a\n\t- b\n\t\t- c\n", "<ul>\n<li>a\n\n<ul>\n<li>b\n\n<ul>\n<li>c</li>\n</ul></li>\n</ul></li>\n</ul>\n"},
        // Inside a loose list the nested list gets one line feed before it.
        {"- a\n\n  - b\n", "<ul>\n<li><p>a</p>\n\n<ul>\n<li>b</li>\n</ul></li>\n</ul>\n"},
        // A block after the nested list inside the same item.
        {"- a\n  - b\n\n    c\n", "<ul>\n<li><p>a</p>\n\n<ul>\n<li>b</li>\n</ul>\n\n<p>c</p></li>\n</ul>\n"},
        // An item that is only a nested list.
        {"- \n  - b\n", "<ul>\n<li>\n\n<ul>\n<li>b</li>\n</ul></li>\n</ul>\n"},
        // The nested list is the item's last block, even with lines after it.
        {"- a\n  - b\n  c\n", "<ul>\n<li>a\n\n<ul>\n<li>b\nc</li>\n</ul></li>\n</ul>\n"},
    });
}

TEST(Lists, NestedDefinitionListTakesTheLineAboveAsTerm) {
    expectConversions({
        {"- a\n  b\n  : c\n", "<ul>\n<li>a\n\n<dl>\n<dt>b</dt>\n<dd>c</dd>\n</dl></li>\n</ul>\n"},
        // The term would be the item's first line: no nested list at all...
        {"- a\n  : c\n", "<ul>\n<li>a\n: c</li>\n</ul>\n"},
        // ...until a later nested marker starts one.
        {"- a\n  : c\n  - d\n", "<ul>\n<li>a\n: c\n\n<ul>\n<li>d</li>\n</ul></li>\n</ul>\n"},
        // After a blank line the paragraph above the ":" ends in a term.
        {"T\n: d\n\n  : x\n: y\n",
         "<dl>\n<dt>T</dt>\n<dd>\n<dl>\n<dt>d</dt>\n<dd><p>x</p></dd>\n</dl></dd>\n<dd><p>y</p></dd>\n</dl>\n"},
    });
}

TEST(Lists, NestingLimit) {
    // Sixteen levels are parsed; the seventeenth item's text is dropped.
    std::string tight = "<ul>\n<li>x0";
    for (int level = 1; level < 16; ++level) tight += "\n\n<ul>\n<li>x" + std::to_string(level);
    for (int level = 0; level < 16; ++level) tight += "</li>\n</ul>";
    tight += "\n";
    EXPECT_EQ(md::convertMarkdown(tabNestedList(17, "")), tight);

    // The deepest tight item keeps its text without a block parse, while the
    // deepest loose item needs one and is written empty.
    std::string loose = "<ul>\n<li><p>x0</p>\n";
    for (int level = 1; level < 15; ++level) loose += "\n<ul>\n<li><p>x" + std::to_string(level) + "</p>\n";
    loose += "\n<ul>\n<li></li>\n</ul>";
    for (int level = 0; level < 15; ++level) loose += "</li>\n</ul>";
    loose += "\n";
    EXPECT_EQ(md::convertMarkdown(tabNestedList(17, "\n")), loose);
}

TEST(DefinitionLists, TermsAndDefinitions) {
    expectConversions({
        {"Term\n: Def\n", "<dl>\n<dt>Term</dt>\n<dd>Def</dd>\n</dl>\n"},
        {"Term\n:\tDef\n", "<dl>\n<dt>Term</dt>\n<dd>Def</dd>\n</dl>\n"},
        {"Term\n: A\n: B\n", "<dl>\n<dt>Term</dt>\n<dd>A</dd>\n<dd>B</dd>\n</dl>\n"},
        {"Intro\nTerm\n: Def\n", "<p>Intro</p>\n\n<dl>\n<dt>Term</dt>\n<dd>Def</dd>\n</dl>\n"},
        {": Def\n", "<dl>\n<dd>Def</dd>\n</dl>\n"},
        {"Term\n: Def\nmore\n", "<dl>\n<dt>Term</dt>\n<dd>Def\nmore</dd>\n</dl>\n"},
        {"Term\n: Def\n- x\n", "<dl>\n<dt>Term</dt>\n<dd>Def</dd>\n</dl>\n\n<ul>\n<li>x</li>\n</ul>\n"},
        // Leading spaces make no definition marker.
        {"Term\n : Def\n", "<p>Term\n : Def</p>\n"},
        {":Def\n", "<p>:Def</p>\n"},
    });
}

TEST(DefinitionLists, BlankLines) {
    expectConversions({
        {"Term\n\n: Def\n", "<dl>\n<dt>Term</dt>\n<dd><p>Def</p></dd>\n</dl>\n"},
        {"Term1\n: Def1\n\nTerm2\n: Def2\n",
         "<dl>\n<dt>Term1</dt>\n<dd>Def1</dd>\n<dt>Term2</dt>\n<dd>Def2</dd>\n</dl>\n"},
        // An empty line and ":" alone start the list; nothing defines the term.
        {"Hello\n\n:-)\n", "<dl>\n<dt>Hello</dt>\n</dl>\n\n<p>:-)</p>\n"},
        // After a blank line, a line only goes on as a term when a definition follows.
        {"T\n: d\n\nU\nV\n", "<dl>\n<dt>T</dt>\n<dd>d</dd>\n<dt>U\nV</dt>\n</dl>\n"},
        {"T\n: d\n\nU\nV\n\n\n: e\n", "<dl>\n<dt>T</dt>\n<dd><p>d</p></dd>\n<dt>U\nV</dt>\n<dd><p>e</p></dd>\n</dl>\n"},
        {"T\n: d\n\nU\nV\nW\n", "<dl>\n<dt>T</dt>\n<dd>d</dd>\n</dl>\n\n<p>U\nV\nW</p>\n"},
        {"T\n: d\n\nU\n", "<dl>\n<dt>T</dt>\n<dd>d</dd>\n</dl>\n\n<p>U</p>\n"},
        {"T\n: d\n\nU", "<dl>\n<dt>T</dt>\n<dd>d</dd>\n</dl>\n\n<p>U</p>\n"},
        // Four spaces after a blank line continue the definition.
        {"T\n: d\n\n    e\n", "<dl>\n<dt>T</dt>\n<dd><p>d</p>\n\n<p>e</p></dd>\n</dl>\n"},
    });
}

TEST(DefinitionLists, TermLinesThatLookLikeMarkers) {
    expectConversions({
        // A term line beginning with a list marker is read by its marker.
        {"a\n- b\n: c\n", "<p>a</p>\n\n<dl>\n<dd>b</dd>\n<dd>c</dd>\n</dl>\n"},
        {"a\n1. b\n: c\n", "<p>a</p>\n\n<dl>\n<dd>b</dd>\n<dd>c</dd>\n</dl>\n"},
        // Indented markers on a term's first line stay text of the term.
        {"  : x\n: y\n", "<dl>\n<dt>: x</dt>\n<dd>y</dd>\n</dl>\n"},
        {"a\n\t- x\n: y\n", "<p>a</p>\n\n<dl>\n<dt>- x</dt>\n<dd>y</dd>\n</dl>\n"},
        {"T\n: d\n\n  U\n  : x\n: y\n", "<dl>\n<dt>T</dt>\n<dd>d</dd>\n<dt>U</dt>\n<dt>: x</dt>\n<dd>y</dd>\n</dl>\n"},
    });
}

TEST(Lists, ConversionAlwaysEnds) {
    // Every prefix of inputs mixing markers, indents and blank lines must
    // convert; a step that consumed nothing would loop here.
    const std::string inputs[] = {
        "  : x\n\t- y\n \t: z\n\n:\n:\t\n- \t\n\t\t1.  \n",
        "a\n\n:\n\n: \n\t: x\n    - y\n\n\n:x\n",
        "- a\n\t: b\n\t\tc\n\t\t: d\n\n\t\t\t- e\n\n* * *\n+ f\n",
    };
    for (const std::string& input : inputs) {
        for (size_t size = 0; size <= input.size(); ++size) md::convertMarkdown(input.substr(0, size));
    }
}

TEST(Lists, ListsWithOtherBlocks) {
    expectConversions({
        {"* * *\n", "<hr>\n"},
        {"- - -\n", "<hr>\n"},
        {"- a\n\n***\n", "<ul>\n<li>a</li>\n</ul>\n\n<hr>\n"},
        {"- a\n# T\n", "<ul>\n<li><p>a</p>\n\n<h1>T</h1></li>\n</ul>\n"},
        {"- a\n\n# T\n", "<ul>\n<li>a</li>\n</ul>\n\n<h1>T</h1>\n"},
        {"- a\n  # T\n  b\n", "<ul>\n<li><p>a</p>\n\n<h1>T</h1>\n\n<p>b</p></li>\n</ul>\n"},
        {"- a\n\n        code\n", "<ul>\n<li><p>a</p>\n\n<pre><code>code\n</code></pre></li>\n</ul>\n"},
        {"> - a\n> - b\n", "<blockquote>\n<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n</blockquote>\n"},
        {"> Term\n> : Def\n", "<blockquote>\n<dl>\n<dt>Term</dt>\n<dd>Def</dd>\n</dl>\n</blockquote>\n"},
        {"- a\n\n    > q\n", "<ul>\n<li><p>a</p>\n\n<blockquote>\n<p>q</p>\n</blockquote>\n</li>\n</ul>\n"},
    });
}
