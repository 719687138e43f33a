#include <string>

#include "markdown/inline.h"
#include "cases.h"

// Link text, addresses and the text around links avoid quotes, dashes,
// ellipses and fractions, which smart punctuation rewrites in text runs.

TEST(InlineLinks, DestinationAndTitle) {
    expectConversions({
        {"[text](/page \"Title\")", "<p><a href=\"/page\" title=\"Title\">text</a></p>\n"},
        {"[text](/page 'Title')", "<p><a href=\"/page\" title=\"Title\">text</a></p>\n"},
        {"[text](/page)", "<p><a href=\"/page\">text</a></p>\n"},
        {"[text](  /page  )", "<p><a href=\"/page\">text</a></p>\n"},
        {"[text](\n/page\n)", "<p><a href=\"/page\">text</a></p>\n"},
        {"[a](<b c>)", "<p><a href=\"b c\">a</a></p>\n"},
        {"[a](b c)", "<p><a href=\"b c\">a</a></p>\n"},
        {"[a](x(y)z)", "<p><a href=\"x(y)z\">a</a></p>\n"},
        {"[a](x\\)y)", "<p><a href=\"x)y\">a</a></p>\n"},
        {"[a](x\\\\y)", "<p><a href=\"x\\y\">a</a></p>\n"},
        // The title needs a closing quote and then a ")"; stepping back from
        // that ")" must land on a quote, or the whole is the destination.
        {"[a](/u \"T\" )", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
        {"[a](/u \"\")", "<p><a href=\"/u\">a</a></p>\n"},
        {"[a](/u \"T\" x')", "<p><a href=\"/u\" title=\"T&quot; x\">a</a></p>\n"},
        {"[a](/u \"T\" x)", "<p><a href=\"/u &quot;T&quot; x\">a</a></p>\n"},
        {"[a](/u \"T) b\")", "<p><a href=\"/u\" title=\"T) b\">a</a></p>\n"},
        // An apostrophe ends the destination; a later one and ")" complete a title.
        {"[a](it's x')", "<p><a href=\"it\" title=\"s x\">a</a></p>\n"},
        {"[a](/u \"x\\\"y\")", "<p><a href=\"/u\" title=\"x\\&quot;y\">a</a></p>\n"},
        {"[a] (/u)", "<p><a href=\"/u\">a</a></p>\n"},
    });
}

// Past a long destination the index's tables find each target instead of a
// short scan; the links must come out the same, however the parentheses
// before and inside them nest or are escaped.
TEST(InlineLinks, SameTargetsAfterALongDestination) {
    const std::string longDestination(300, 'y');
    const std::string lead = "[p](" + longDestination + ") ";
    const std::string leadHtml = "<a href=\"" + longDestination + "\">p</a> ";
    for (std::string_view link : {
             "[a](/u)", "[a]( /u )", "[a](\n/u\n)", "[a](x(y)z)", "[a](x\\(y)", "[a](x\\)y)", "[a](((x)))",
             "[a](/u \"T\")", "[a](/u 'T')", "[a](/u(v) 'T')", "[a](/u \"T\" x)", "[a](/u \"T) b\")",
             "(x) ((y)) [a](/u)", "\\( [a](/u)", "[a]((x)", "[a](/u", "[a](/u \"T", "[b]( (a)( /u) x)",
         }) {
        SCOPED_TRACE(testing::Message() << "link: " << testing::PrintToString(std::string(link)));
        std::string alone = md::convertMarkdown(link);
        ASSERT_TRUE(alone.starts_with("<p>"));
        EXPECT_EQ(md::convertMarkdown(lead + std::string(link)), "<p>" + leadHtml + alone.substr(3));
    }
}

TEST(InlineLinks, IncompleteFormsStayText) {
    expectConversions({
        {"[](/page)", "<p>[](/page)</p>\n"},
        {"[text]()", "<p>[text]()</p>\n"},
        {"[text](<>)", "<p>[text](&lt;&gt;)</p>\n"},
        {"[text](/page", "<p>[text](/page</p>\n"},
        {"[a [b](u)", "<p>[a <a href=\"u\">b</a></p>\n"},
        {"[a]b](u)", "<p>[a]b](u)</p>\n"},
    });
}

TEST(ReferenceLinks, FullCollapsedAndShortcutForms) {
    expectConversions({
        {"[Foo][]\n\n[foo]: /url", "<p><a href=\"/url\">Foo</a></p>\n"},
        {"[foo] [bar]\n\n[bar]: /b", "<p><a href=\"/b\">foo</a></p>\n"},
        {"[x][bar]\n\n[bar]: /b \"T\"", "<p><a href=\"/b\" title=\"T\">x</a></p>\n"},
        {"[bar]\n\n[bar]: /b", "<p><a href=\"/b\">bar</a></p>\n"},
        // The whitespace after the text may hold a line feed.
        {"[bar]\n[b]\n\n[bar]: /b", "<p>[bar]\n[b]</p>\n"},
        // Labels are compared as written, lower-cased only.
        {"[ bar]\n\n[bar]: /b", "<p>[ bar]</p>\n"},
        {"[a  b]\n\n[a b]: /b", "<p>[a  b]</p>\n"},
        // Without a closing bracket the full form is no link at all.
        {"[x][bar\n\n[bar]: /b", "<p>[x][bar</p>\n"},
        // A second bracket followed by a caret, or at the very end, leaves
        // the shortcut form.
        {"[bar][^x]\n\n[bar]: /b", "<p><a href=\"/b\">bar</a>[^x]</p>\n"},
        {"[bar] [\n\n[bar]: /b", "<p><a href=\"/b\">bar</a> [</p>\n"},
        {"[bar]\n\nno definition", "<p>[bar]</p>\n\n<p>no definition</p>\n"},
        {"[x][]\n\n[x]: \\", "<p>[x][]</p>\n"},
        {"[](/u)[]\n\n[]: /u", "<p>[](/u)[]</p>\n\n<p>[]: /u</p>\n"},
    });
}

TEST(ReferenceLinks, LineFeedsInLabels) {
    // In the text a line feed reads as a space, or vanishes after a space;
    // in a second bracket pair it never matches.
    expectConversions({
        {"[a\nb]\n\n[a b]: /u", "<p><a href=\"/u\">a\nb</a></p>\n"},
        {"[a \nb]\n\n[a b]: /u", "<p><a href=\"/u\">a\nb</a></p>\n"},
        {"[a\nb][]\n\n[a b]: /u", "<p><a href=\"/u\">a\nb</a></p>\n"},
        {"[x][a\nb]\n\n[a b]: /u", "<p>[x]<a href=\"/u\">a\nb</a></p>\n"},
    });
}

TEST(ReferenceLinks, LabelsAreLowerCasedCharacterByCharacter) {
    expectConversions({
        {"[\xc3\x89T\xc3\x89]\n\n[\xc3\xa9t\xc3\xa9]: /u", "<p><a href=\"/u\">\xc3\x89T\xc3\x89</a></p>\n"},
        {"[ix]\n\n[\xc4\xb0X]: /u", "<p><a href=\"/u\">ix</a></p>\n"},
        {"[\xce\xa3]\n\n[\xcf\x83]: /u", "<p><a href=\"/u\">\xce\xa3</a></p>\n"},
        // A byte that is no UTF-8 is compared as it stands.
        {"[\xc3x]\n\n[\xc3X]: /u", "<p><a href=\"/u\">\xc3x</a></p>\n"},
        {"[\xc3x]\n\n[\xe3x]: /u", "<p>[\xc3x]</p>\n"},
    });
}

TEST(ReferenceLinks, DefinitionsAnywhereAndTheLastOneWins) {
    expectConversions({
        {"[a]\n\n[a]: /1\n[A]: /2\n", "<p><a href=\"/2\">a</a></p>\n"},
        {"[a]: /1\n\n[a]\n\n[a]: /2\n", "<p><a href=\"/2\">a</a></p>\n"},
        // A later definition that can complete no link still replaces.
        {"[a]: /1\n[a]: <>\n\n[a]", "<p>[a]</p>\n"},
        // The replacing definition is no definition of its own.
        {"[a]: /1\n[a]: /2\n\n[a] ![]", "<p><a href=\"/2\">a</a> ![]</p>\n"},
    });
}

// Thousands of definitions at once are put in the table in another order
// than they came: the last definition of a label must still win, within one
// such batch (in any letter case) and over one put in before.
TEST(ReferenceLinks, TheLastDefinitionWinsAmongThousands) {
    auto definitions = [](char letter) {
        std::string text;
        for (int i = 0; i < 5000; ++i) {
            text += '[';
            text += letter;
            text += std::to_string(i);
            text += "]: /";
            text += std::to_string(i);
            text += '\n';
        }
        return text;
    };
    std::string input = definitions('d');
    input += "[D3]: /3b\n\n[d3], [d4], [d4999], [e7], [f1]\n\n[d4]: /4b\n\n";
    input += definitions('e');
    input += "[d4999]: /x\n\n[e1], [d4999]\n";
    EXPECT_EQ(md::convertMarkdown(input),
              "<p><a href=\"/3b\">d3</a>, <a href=\"/4b\">d4</a>, <a href=\"/x\">d4999</a>, <a href=\"/7\">e7</a>, "
              "[f1]</p>\n\n<p><a href=\"/1\">e1</a>, <a href=\"/x\">d4999</a></p>\n");
}

TEST(ReferenceDefinitions, EndTheParagraphAtAnyLine) {
    expectConversions({
        {"[a]: /u\n[a]", "<p><a href=\"/u\">a</a></p>\n"},
        {"p\n[a]: /u\nq [a]", "<p>p</p>\n\n<p>q <a href=\"/u\">a</a></p>\n"},
        {"   [a]: /u\n[a]", "<p><a href=\"/u\">a</a></p>\n"},
        {"p\n    [a]: /u\n", "<p>p\n    [a]: /u</p>\n"},
        {"[a]:\n  /u\n[a]", "<p><a href=\"/u\">a</a></p>\n"},
        {"[a]:/u\n[a]", "<p><a href=\"/u\">a</a></p>\n"},
        {"[a]: <u v\n", "<p>[a]: &lt;u v</p>\n"},
        {"[x]: </page>\n[x]", "<p><a href=\"/page\">x</a></p>\n"},
        {"[a]: /u\r\n[a]", "<p><a href=\"/u\">a</a></p>\n"},
    });
}

TEST(ReferenceDefinitions, MalformedOnesAreText) {
    expectConversions({
        {"[a]:", "<p>[a]:</p>\n"},
        {"[]: /u", "<p>[]: /u</p>\n"},
        {"[a] : /u", "<p>[a] : /u</p>\n"},
        {"[a\nb]: /u", "<p>[a\nb]: /u</p>\n"},
        // The destination may be empty, even on an empty line.
        {"[a]:\n\n/u", "<p>/u</p>\n"},
        {"[a]: /u x", "<p>[a]: /u x</p>\n"},
        {"[a]: /u (T) x", "<p>[a]: /u (T) x</p>\n"},
    });
}

TEST(ReferenceDefinitions, Titles) {
    expectConversions({
        {"[a]: /u \"T\"\n[a]", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
        {"[a]: /u 'T'\n[a]", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
        {"[a]: /u (T)\n[a]", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
        {"[a]: /u (T\"  \n[a]", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
        {"[a]:/u\"t\"\n[a]", "<p><a href=\"/u&quot;t&quot;\">a</a></p>\n"},
        {"[a]: /u\n   (T)\n[a]", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
        // An unclosed title on the definition line is no definition.
        {"[a]: /u (T\n\n[a]", "<p>[a]: /u (T</p>\n\n<p>[a]</p>\n"},
        {"[a]: /u (", "<p>[a]: /u (</p>\n"},
        // On the next line it is still the title, and its line stays text.
        {"[a]: /u\n(T\n\n[a]", "<p>(T</p>\n\n<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
        {"[a]: /u\n(\n[a]", "<p>(\n<a href=\"/u\">a</a></p>\n"},
        {"[a]: /u\n(\n", "<p>(</p>\n"},
        // A title line ends at a carriage return as well.
        {"[a]: /u (T)\r[a]", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
    });
}

TEST(Images, AltTextAndTitles) {
    expectConversions({
        {"![alt *text*](i.png \"T\")", "<p><img src=\"i.png\" alt=\"alt *text*\" title=\"T\" /></p>\n"},
        {"![](i.png)", "<p><img src=\"i.png\" alt=\"\" /></p>\n"},
        {"![a](i.png \"\")", "<p><img src=\"i.png\" alt=\"a\" /></p>\n"},
        {"![a][r]\n\n[r]: i.png", "<p><img src=\"i.png\" alt=\"a\" title=\"\" /></p>\n"},
        {"![r]\n\n[r]: i.png \"T\"", "<p><img src=\"i.png\" alt=\"r\" title=\"T\" /></p>\n"},
        {"![a [b](u)](i.png)", "<p><img src=\"i.png\" alt=\"a [b](u)\" /></p>\n"},
        {"![a <b>](i.png)", "<p><img src=\"i.png\" alt=\"a &lt;b&gt;\" /></p>\n"},
        {"![a]()", "<p>![a]()</p>\n"},
        {"! [a](u)", "<p>! <a href=\"u\">a</a></p>\n"},
    });
}

TEST(NestedLinks, AnchorsNestAndImagesGetLinked) {
    expectConversions({
        {"[a [b](u) c](v)", "<p><a href=\"v\">a <a href=\"u\">b</a> c</a></p>\n"},
        {"[![a](i.png)](u)", "<p><a href=\"u\"><img src=\"i.png\" alt=\"a\" /></a></p>\n"},
        {"[x ![a](i.png)](u)", "<p><a href=\"u\">x <img src=\"i.png\" alt=\"a\" /></a></p>\n"},
        // Inside link text an opener right after "[" and "[^" stay text, and
        // so do bare addresses.
        {"[[b](u)](v)", "<p><a href=\"v\"><a href=\"u\">b</a></a></p>\n"},
        {"[x [[b](u)] y](v)", "<p><a href=\"v\">x [[b](u)] y</a></p>\n"},
        {"[x [![b](i)] y](v)", "<p><a href=\"v\">x [!<a href=\"i\">b</a>] y</a></p>\n"},
        {"[x[b](u)](v)", "<p><a href=\"v\">x<a href=\"u\">b</a></a></p>\n"},
        {"[x [^b](u)](v)", "<p><a href=\"v\">x [^b](u)</a></p>\n"},
        {"[x [![a](i)](u)](v)", "<p><a href=\"v\">x <a href=\"u\"><img src=\"i\" alt=\"a\" /></a></a></p>\n"},
        {"[http://a.b](v)", "<p><a href=\"v\">http://a.b</a></p>\n"},
        {"[^b](u)", "<p><a href=\"u\">^b</a></p>\n"},
    });
}

TEST(NestedLinks, SixteenLevelsLeaveTheInnermostTextEmpty) {
    auto nested = [](int links) {
        std::string text = "[x](u)";
        for (int i = 1; i < links; ++i) text = "[y" + text + "](u)";
        return text;
    };
    auto expected = [](int links, bool innermostEmpty) {
        std::string html = "<p>";
        for (int i = 1; i < links; ++i) html += "<a href=\"u\">y";
        html += innermostEmpty ? "<a href=\"u\"></a>" : "<a href=\"u\">x</a>";
        for (int i = 1; i < links; ++i) html += "</a>";
        return html + "</p>\n";
    };
    EXPECT_EQ(md::convertMarkdown(nested(15)), expected(15, false));
    EXPECT_EQ(md::convertMarkdown(nested(16)), expected(16, true));
}

TEST(CaretLinks, CaretTakesThePlaceOfTheBracket) {
    expectConversions({
        {"^[a]](u)", "<p><a href=\"u\">[a]</a></p>\n"},
        {"^[a](u)", "<p>^<a href=\"u\">a</a></p>\n"},
        {"x^[a]](u)", "<p>x<a href=\"u\">[a]</a></p>\n"},
        {"^x", "<p>^x</p>\n"},
        {"[^x]\n\n[^x]: /fn", "<p><a href=\"/fn\">^x</a></p>\n"},
    });
}

TEST(BareAddresses, LinkedWithTheirText) {
    expectConversions({
        {"see http://a.b/c now", "<p>see <a href=\"http://a.b/c\">http://a.b/c</a> now</p>\n"},
        {"HTTPS://A.b", "<p><a href=\"HTTPS://A.b\">HTTPS://A.b</a></p>\n"},
        {"ftp://x.y", "<p><a href=\"ftp://x.y\">ftp://x.y</a></p>\n"},
        {"mailto://me", "<p><a href=\"mailto://me\">mailto://me</a></p>\n"},
        {"http://a.b<br", "<p><a href=\"http://a.b\">http://a.b</a>&lt;br</p>\n"},
        {"1http://a.b", "<p>1<a href=\"http://a.b\">http://a.b</a></p>\n"},
        {"http://a\\_b", "<p><a href=\"http://a_b\">http://a_b</a></p>\n"},
    });
}

TEST(BareAddresses, NotLinked) {
    expectConversions({
        {"xhttp://a.b", "<p>xhttp://a.b</p>\n"},
        {"file://x/y", "<p>file://x/y</p>\n"},
        {"mailto:me@x.org", "<p>mailto:me@x.org</p>\n"},
        {"http://", "<p>http://</p>\n"},
        {"http://_a", "<p>http://_a</p>\n"},
        {"http:/a.b", "<p>http:/a.b</p>\n"},
    });
}

TEST(BareAddresses, TrailingPunctuation) {
    expectConversions({
        {"http://a.b/c.", "<p><a href=\"http://a.b/c\">http://a.b/c</a>.</p>\n"},
        {"http://a.b/c,", "<p><a href=\"http://a.b/c\">http://a.b/c</a>,</p>\n"},
        {"http://a.b/c..", "<p><a href=\"http://a.b/c.\">http://a.b/c.</a>.</p>\n"},
        {"http://a.b/c\\.", "<p><a href=\"http://a.b/c.\">http://a.b/c.</a></p>\n"},
        {"http://a.b/c;", "<p><a href=\"http://a.b/c\">http://a.b/c</a>;</p>\n"},
        {"http://a.b/c.;", "<p><a href=\"http://a.b/c.\">http://a.b/c.</a>;</p>\n"},
        {"http://a.b/?x&amp;", "<p><a href=\"http://a.b/?x&amp;\">http://a.b/?x&amp;amp;</a></p>\n"},
        {"http://a.b/?x&a;", "<p><a href=\"http://a.b/?x&amp;a\">http://a.b/?x&amp;a</a>;</p>\n"},
        {"http://a.b/?x&abcdef;", "<p><a href=\"http://a.b/?x&amp;abcdef\">http://a.b/?x&amp;abcdef</a>;</p>\n"},
        {"http://a.b/?x&Amp;", "<p><a href=\"http://a.b/?x&amp;Amp\">http://a.b/?x&amp;Amp</a>;</p>\n"},
    });
}

TEST(BareAddresses, ClosingBracketsAreBalanced) {
    expectConversions({
        {"(http://a.b/c)", "<p>(<a href=\"http://a.b/c\">http://a.b/c</a>)</p>\n"},
        {"http://a.b/c_(x)", "<p><a href=\"http://a.b/c_(x\">http://a.b/c_(x</a>)</p>\n"},
        {"http://a.b/c)", "<p><a href=\"http://a.b/c)\">http://a.b/c)</a></p>\n"},
        {"(\nhttp://a.b/c)", "<p>(\n<a href=\"http://a.b/c)\">http://a.b/c)</a></p>\n"},
        {"{http://a.b/c}", "<p>{<a href=\"http://a.b/c\">http://a.b/c</a>}</p>\n"},
        {"(x) http://a.b/c))", "<p>(x) <a href=\"http://a.b/c))\">http://a.b/c))</a></p>\n"},
        {"((http://a.b/c))", "<p>((<a href=\"http://a.b/c)\">http://a.b/c)</a>)</p>\n"},
        {"[x http://a.b/c]", "<p>[x <a href=\"http://a.b/c\">http://a.b/c</a>]</p>\n"},
    });
}

// The address is recognised at its ":" and starts at its prefix, right
// after a construct or another colon.
TEST(BareAddresses, StartAtTheirPrefix) {
    expectConversions({
        {"`x`http://a.b", "<p><code>x</code><a href=\"http://a.b\">http://a.b</a></p>\n"},
        {"ab:http://a.b", "<p>ab:<a href=\"http://a.b\">http://a.b</a></p>\n"},
        {"ftp:http://a.b", "<p>ftp:<a href=\"http://a.b\">http://a.b</a></p>\n"},
        {"hTTpS://a.b", "<p><a href=\"hTTpS://a.b\">hTTpS://a.b</a></p>\n"},
        {"<a href=\"/x\">mailto:me</a>", "<p><a href=\"/x\">mailto:me</a></p>\n"},
        {"<a href=\"/x\">FILE://x</a>", "<p><a href=\"/x\">FILE://x</a></p>\n"},
    });
}

// An opener or a "<" far before the address, where a walk back from it
// gives up and the text's tables answer, counts as one close by does.
TEST(BareAddresses, BytesFarBeforeTheAddress) {
    const std::string x(200, 'x');
    const std::string anchorStart = "<a href=\"/x\" title=\"" + x + "\">";
    const std::string cases[][2] = {
        {"(" + x + " http://a.b/c)", "<p>(" + x + " <a href=\"http://a.b/c\">http://a.b/c</a>)</p>\n"},
        {"(" + x + "\nhttp://a.b/c)", "<p>(" + x + "\n<a href=\"http://a.b/c)\">http://a.b/c)</a></p>\n"},
        {"(" + x + "\n" + x + " http://a.b/c)",
         "<p>(" + x + "\n" + x + " <a href=\"http://a.b/c)\">http://a.b/c)</a></p>\n"},
        {"[" + x + " (y) http://a.b/c]", "<p>[" + x + " (y) <a href=\"http://a.b/c\">http://a.b/c</a>]</p>\n"},
        {"(" + x + " (y http://a.b/c))", "<p>(" + x + " (y <a href=\"http://a.b/c)\">http://a.b/c)</a>)</p>\n"},
        // The opener before the emphasis is outside the text parsed.
        {"(*x http://a.b/c)*", "<p>(<em>x <a href=\"http://a.b/c)\">http://a.b/c)</a></em></p>\n"},
        {"(*" + x + " http://a.b/c)*", "<p>(<em>" + x + " <a href=\"http://a.b/c)\">http://a.b/c)</a></em></p>\n"},
        {anchorStart + "http://a.b</a>", "<p>" + anchorStart + "http://a.b</a></p>\n"},
        {"*" + anchorStart + "http://a.b</a>*", "<p><em>" + anchorStart + "http://a.b</a></em></p>\n"},
        {anchorStart + "*http://a.b*</a>", "<p>" + anchorStart + "<em><a href=\"http://a.b\">http://a.b</a></em></a></p>\n"},
        {"<b " + x + " http://a.b", "<p>&lt;b " + x + " <a href=\"http://a.b\">http://a.b</a></p>\n"},
    };
    for (const auto& [markdown, html] : cases) expectConversions({{markdown, html}});
}

TEST(CharacterReferencesInDestinations, DecodedThenEscaped) {
    expectConversions({
        {"[a](/x?a=1&amp;b=2)", "<p><a href=\"/x?a=1&amp;b=2\">a</a></p>\n"},
        {"[a](/x?a&b)", "<p><a href=\"/x?a&amp;b\">a</a></p>\n"},
        {"[a](/&copy;&copy &notin; &notit;)", "<p><a href=\"/\xc2\xa9\xc2\xa9 \xe2\x88\x89 \xc2\xacit;\">a</a></p>\n"},
        {"[a](/&#65;&#x42;&#X43 &#0; &#x110000; &#xD800;)",
         "<p><a href=\"/ABC \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd\">a</a></p>\n"},
        {"[a](/&#x80;&#x81;&#1;&#x; &bogus;)",
         "<p><a href=\"/\xe2\x82\xac\xc2\x81\x01&amp;#x; &amp;bogus;\">a</a></p>\n"},
        {"[a](/&quot;)", "<p><a href=\"/&quot;\">a</a></p>\n"},
        // The title is escaped only.
        {"[a](/u \"&amp;\")", "<p><a href=\"/u\" title=\"&amp;amp;\">a</a></p>\n"},
    });
}

// The raw-tag recognizer calls matchAngleAutolink once "<" and a tag name
// are followed by an at sign or ":".
struct AngleAutolinkCase {
    std::string_view text;
    size_t consumed;
    std::string_view destination;
    std::string_view shown;
    size_t tagSearchFrom;
};

TEST(AngleAutolinks, AddressAndEmailForms) {
    const AngleAutolinkCase cases[] = {
        {"<http://a.b/c>", 14, "http://a.b/c", "http://a.b/c", 0},
        {"<me@x.org>", 10, "mailto:me@x.org", "me@x.org", 0},
        {"<a.b+c@x_y.org> t", 15, "mailto:a.b+c@x_y.org", "a.b+c@x_y.org", 0},
        {"<mailto:me@x.org>", 17, "mailto:me@x.org", "me@x.org", 0},
        {"<mailto://me@x>", 15, "mailto://me@x", "me@x", 0},
        {"<xy:a\\>b>", 9, "xy:a>b", "xy:a>b", 0},
        // No autolink: where the raw tag's search for ">" starts.
        {"<me@x@y.org>", 0, "", "", 11},
        {"<me@x y>", 0, "", "", 5},
        {"<me@x", 0, "", "", 5},
        {"<a:b>", 0, "", "", 2},
        {"<ab:>", 0, "", "", 4},
        {"<ab:c d>", 0, "", "", 5},
        {"<ab:c\"d>", 0, "", "", 5},
        {"<ab:cd", 0, "", "", std::string_view::npos},
    };
    for (const AngleAutolinkCase& test : cases) {
        SCOPED_TRACE(std::string(test.text));
        md::Conversion c;
        size_t nameEnd = test.text.find_first_of("@:");
        md::AutolinkAttempt attempt = md::matchAngleAutolink(c, test.text, 0, nameEnd);
        EXPECT_EQ(attempt.match.consumed, test.consumed);
        if (test.consumed == 0) {
            EXPECT_EQ(attempt.match.node, md::kNone);
            EXPECT_EQ(attempt.tagSearchFrom, test.tagSearchFrom);
            continue;
        }
        ASSERT_NE(attempt.match.node, md::kNone);
        const md::Node& link = c.nodes[attempt.match.node];
        EXPECT_EQ(link.kind, md::Kind::Link);
        EXPECT_EQ(md::attributesOf(c, link).id, test.destination);
        ASSERT_NE(link.firstChild, md::kNone);
        EXPECT_EQ(c.nodes[link.firstChild].text, test.shown);
    }
}

// Inputs whose bracket, destination and label searches would rescan the
// text from every opener, pinned at small sizes; the adversarial
// benchmark's growth check runs such inputs large.
TEST(LinkPerformance, AdversarialInputsPinnedAtSmallSizes) {
    auto repeat = [](std::string_view piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    std::string definitions;
    for (int i = 0; i < 3; ++i) definitions += "[d" + std::to_string(i) + "]: /u\n";
    const std::pair<std::string, std::string_view> cases[] = {
        {repeat("[", 3), "<p>[[[</p>\n"},
        {repeat("[a](", 3), "<p>[a]([a]([a](</p>\n"},
        {repeat("[a](((", 3), "<p>[a]((([a]((([a](((</p>\n"},
        {repeat("[a](/u \"", 3), "<p>[a](/u &ldquo;[a](/u &ldquo;[a](/u &ldquo;</p>\n"},
        {repeat("[a](x '", 3) + repeat("'", 3), "<p>[a](x &lsquo;[a](x &lsquo;[a](x &ldquo;&rdquo;</p>\n"},
        {repeat("[", 3) + repeat("]", 3), "<p>[[[]]]</p>\n"},
        {repeat("\\\\[", 3) + "a]\n\n[" + repeat("a", 3) + "]: /u", "<p>\\[\\[\\[a]</p>\n"},
        {repeat("[a][", 3), "<p>[a][[a][[a][</p>\n"},
        {repeat("^[", 3), "<p>^[^[^[</p>\n"},
        {repeat("![", 3), "<p>![![![</p>\n"},
        {repeat("http://a.b/c) ", 3),
         "<p><a href=\"http://a.b/c)\">http://a.b/c)</a> <a href=\"http://a.b/c)\">http://a.b/c)</a> <a "
         "href=\"http://a.b/c)\">http://a.b/c)</a></p>\n"},
        {repeat("(http://a.b/c) ", 3),
         "<p>(<a href=\"http://a.b/c\">http://a.b/c</a>) (<a href=\"http://a.b/c\">http://a.b/c</a>) (<a "
         "href=\"http://a.b/c\">http://a.b/c</a>)</p>\n"},
        {repeat("<a href=\"http://a.b\">http://http://", 2),
         "<p><a href=\"http://a.b\"><a href=\"http://http://\">http://http://</a><a href=\"http://a.b\"><a "
         "href=\"http://http://\">http://http://</a></p>\n"},
        {definitions + repeat("[d1] ", 3) + repeat("[d", 3), "<p><a href=\"/u\">d1</a> [d1] [d[d[d</p>\n"},
    };
    for (const auto& [input, html] : cases) {
        SCOPED_TRACE(testing::PrintToString(input));
        EXPECT_EQ(md::convertMarkdown(input), html);
    }
}

TEST(LinksWithOtherConstructs, EmphasisCodeEscapesAndRawTags) {
    expectConversions({
        // emphasis
        {"[*a*]", "<p>[<em>a</em>]</p>\n"},
        {"[*a*](u)", "<p><a href=\"u\"><em>a</em></a></p>\n"},
        // backslash escapes
        {"\\[a](u)", "<p>[a](u)</p>\n"},
        {"[a\\]](u)", "<p><a href=\"u\">a]</a></p>\n"},
        // code spans
        {"[`a]`](u)", "<p>[<code>a]</code>](u)</p>\n"},
        // raw tags and angle-bracket autolinks
        {"<http://a.b/c>", "<p><a href=\"http://a.b/c\">http://a.b/c</a></p>\n"},
        {"<me@x.org>", "<p><a href=\"mailto:me@x.org\">me@x.org</a></p>\n"},
        {"<a_b@x.org>", "<p><a_b@x.org></p>\n"},
        {"<a href=\"http://a.b\">http://a.b</a>", "<p><a href=\"http://a.b\">http://a.b</a></p>\n"},
        {"<a href=\"/x\" title=\"T\">http://a.b</a>", "<p><a href=\"/x\" title=\"T\">http://a.b</a></p>\n"},
        {"<b>http://a.b</b>", "<p><b><a href=\"http://a.b\">http://a.b</a></b></p>\n"},
    });
}

TEST(LinksWithOtherConstructs, DefinitionsInsideBlockQuotes) {
    // Definitions inside a block quote serve the whole file.
    expectConversions({
        {"> q\n> [a]: /u\n\n[a]", "<blockquote>\n<p>q</p>\n</blockquote>\n\n<p><a href=\"/u\">a</a></p>\n"},
        {"[a]\n\n> [a]: /u\n> q\n", "<p><a href=\"/u\">a</a></p>\n\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
    });
}

TEST(LinksWithOtherConstructs, SmartPunctuationInTextNotInAddresses) {
    // Link text and visible addresses are text runs; addresses keep their bytes.
    expectConversions({
        {"[a](it's)", "<p>[a](it&rsquo;s)</p>\n"},
        {"[a--b](u--v)", "<p><a href=\"u--v\">a&ndash;b</a></p>\n"},
        {"http://a--b.c", "<p><a href=\"http://a--b.c\">http://a&ndash;b.c</a></p>\n"},
        {"![a--b](i.png)", "<p><img src=\"i.png\" alt=\"a&ndash;b\" /></p>\n"},
    });
}

// Cases where the rules interact in ways that are easy to get wrong.
TEST(LinksWithOtherConstructs, TrickyInteractions) {
    expectConversions({
        // The closer search goes on past a second "(" and stops at the last "*".
        {"*[a*](u)(v)*", "<p><em><a href=\"u\">a*</a>(v)</em></p>\n"},
        // Stepping back from the ")" after the title reaches ")", not a quote: no title.
        {"[a](b \"t\" \\))", "<p><a href=\"b &quot;t&quot; )\">a</a></p>\n"},
        // Balancing leaves out one closing byte at most, and only when the count reaches zero.
        {"((http://a))", "<p>((<a href=\"http://a)\">http://a)</a>)</p>\n"},
        {"(http://a))", "<p>(<a href=\"http://a))\">http://a))</a></p>\n"},
        {"http://(a))", "<p>http://(a))</p>\n"},
        // The legacy name without ";" is decoded in the address only.
        {"http://a&AMP;", "<p><a href=\"http://a&amp;\">http://a&amp;AMP</a>;</p>\n"},
        // A lone quote on the line after a definition: an empty title, and the line stays text.
        {"[a]\n\n[a]: /u\n\"", "<p><a href=\"/u\">a</a></p>\n\n<p>&ldquo;</p>\n"},
        {"\" \"", "<p>&rdquo; &ldquo;</p>\n"},
        {"**\"**", "<p><strong>&ldquo;</strong></p>\n"},
    });
}

// Every input is written block by block, so a definition after its use is
// found by looking ahead: inside quotes and list items (after their markers
// on the same line), replaced by a later one, after a heading id, after the
// carriage return that ends another definition, on a line of many "[" (more
// than are listed one by one); one in a code block or after text on its line
// is none. Heading ids stay unique across the whole input at any size.
TEST(References, DefinitionsAfterTheirUseAreFoundAhead) {
    expectConversions({
        {"[a]\n\n[a]: /1\n\n[b]\n\n- x\n\n  [b]: /i\n\n[a]: /2\n",
         "<p><a href=\"/2\">a</a></p>\n\n<p><a href=\"/i\">b</a></p>\n\n<ul>\n<li>x</li>\n</ul>\n"},
        {"[c]\n\n```\n[c]: /no\n```\n", "<p>[c]</p>\n\n<pre><code>[c]: /no\n</code></pre>\n"},
        {"[q]\n\n# H {#i}[q]: /h\n", "<p><a href=\"/h\">q</a></p>\n\n<h1 id=\"i\">H</h1>\n"},
        {"[x][a[b[c[d[e[f[g[h[i]\n\n[a[b[c[d[e[f[g[h[i]: /w\n", "<p><a href=\"/w\">x</a></p>\n"},
        {"[n]\n\n> - [n]: /n\n>\n>     b\n",
         "<p><a href=\"/n\">n</a></p>\n\n<blockquote>\n<ul>\n<li><p>b</p></li>\n</ul>\n</blockquote>\n"},
        {"[b]\n\n[a]: /u\r[b]: /v\n", "<p><a href=\"/v\">b</a></p>\n"},
        {"[m]\n\nx [m]: /no\n", "<p>[m]</p>\n\n<p>x [m]: /no</p>\n"},
    });
}

TEST(References, LargeInputsFindDefinitionsAhead) {
    auto document = [](size_t words) {
        std::string text = "[a]\n\n[b]\n\n# h {#x}\n\n";
        for (size_t i = 0; i < words; ++i) text += "word\n\n";
        return text + "# h {#x}\n\n[a]: /u \"t\"\n\n> [b]: /q\n";
    };
    auto html = [](size_t words) {
        std::string text =
            "<p><a href=\"/u\" title=\"t\">a</a></p>\n\n<p><a href=\"/q\">b</a></p>\n\n<h1 id=\"x\">h</h1>\n";
        for (size_t i = 0; i < words; ++i) text += "\n<p>word</p>\n";
        return text + "\n<h1 id=\"x-1\">h</h1>\n\n<blockquote></blockquote>\n";
    };
    for (size_t words : {2, 200000}) {
        SCOPED_TRACE(words);
        std::string input = document(words);
        EXPECT_TRUE(md::convertMarkdown(input) == html(words));
    }
}

// Long stretches before the next possible definition are passed over where
// blocks surely start: lines after an empty line and after fenced code. A
// block that runs on past an empty line must not be taken to end there:
// fenced code (followed as the parse follows it, also when a quote line, a
// lazy line of a quote or a list item holds the fence, or an indented fence
// ends a list), raw HTML (also after a heading id), a table's caption or a
// table row that looks like a fence.
TEST(References, DefinitionsAheadOfLongStretches) {
    struct Case {
        std::string_view blocks;
        bool defines;
    };
    const Case cases[] = {
        {"```\n\nLetter\n```\n\n[c]: /u\n", true},
        {"```\n\nLetter\n[c]: /no\n```\n", false},
        {"> ```\n\nLetter\n[c]: /no\n```\n", false},
        {"- item\n```\n\nLetter\n```\n[c]: /no\n```\n", false},
        {"- item\n\n```\n\nLetter\n[c]: /no\n```\n", false},
        {"> q\n\t```\n\n```\n> [c]: /u\n", true},
        {"- a\n\n  ```\n\n!b\n[c]: /no\n```\n", false},
        {"<div>\n\nLetter\n[c]: /no\n\n</div>\n", false},
        {"# H {#i}<div>\n\nLetter\n[c]: /no\n\n</div>\n", false},
        {"| a |\n|---|\n| b |\nTable: cap\n```\n\n[c]: /u\n\n```\n", true},
        {"| a |\n|---|\n```|x\n[c]: /u\n```\n", true},
    };
    std::string filler;
    for (int i = 0; i < 500; ++i) filler += "word\n\n";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.blocks);
        std::string html = md::convertMarkdown("[c]\n\n" + filler + std::string(test.blocks));
        EXPECT_EQ(html.substr(0, html.find('\n')), test.defines ? "<p><a href=\"/u\">c</a></p>" : "<p>[c]</p>");
    }
}
