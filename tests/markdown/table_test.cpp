#include <string>

#include "cases.h"

namespace {

// The header section of a table whose header cells are A and B.
constexpr std::string_view kHeadAB = "<table>\n<thead>\n<tr>\n<th>A</th>\n<th>B</th>\n</tr>\n</thead>\n\n";

std::string withHeadAB(std::string_view rest) { return std::string(kHeadAB) + std::string(rest); }

}  // namespace

TEST(Tables, SectionsRowsAndCellsAreWrittenWithTheirLineFeeds) {
    std::string oneRow = withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n");
    std::string twoRows = withHeadAB(
        "<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n\n<tr>\n<td>E</td>\n<td>F</td>\n</tr>\n</tbody>\n</table>\n");
    std::string noRows = withHeadAB("<tbody>\n</tbody>\n</table>\n");
    expectConversions({
        {"A|B\n---|---\nC|D\n", oneRow},
        {"| A | B |\n|---|---|\n| C | D |", oneRow},
        {"A|B\n---|---\nC|D\nE|F\n", twoRows},
        {"A|B\n---|---\n", noRows},
    });
}

TEST(Tables, FirstLineOfDelimiterBytesGivesATableWithoutHeader) {
    expectConversions({
        {"|---|---|\n| C | D |\n", "<table>\n<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n"},
        // Leading spaces are skipped also where no bar stands first.
        {" ---|---\nC|D\n", "<table>\n<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n"},
        {"|---|\n", "<table>\n<tbody>\n</tbody>\n</table>\n"},
        // Delimiter bytes that do not form a delimiter line are text.
        {"| - |\nC|D\n", "<p>| - |\nC|D</p>\n"},
        // Such a first line is never tried as a header line instead.
        {"| - |\n|---|\n", "<p>| - |\n|&mdash;|</p>\n"},
    });
}

TEST(Tables, BlocksAroundATable) {
    std::string table = withHeadAB("<tbody>\n</tbody>\n</table>\n");
    expectConversions({
        // A table line right after a paragraph line continues the paragraph.
        {"text\nA|B\n---|---\n", "<p>text\nA|B\n&mdash;|&mdash;</p>\n"},
        {"text\n\nA|B\n---|---\n", "<p>text</p>\n\n" + table},
        // The first line without a bar ends the table and starts a paragraph
        // that writes no line feed of its own after a table.
        {"A|B\n---|---\nafter\n", table + "<p>after</p>\n"},
        {"A|B\n---|---\n\nafter\n", table + "<p>after</p>\n"},
        {"A|B\n---|---\n\nA|B\n---|---\n", table + "\n" + table},
    });
}

TEST(Tables, ColumnCountComesFromTheHeaderLine) {
    expectConversions({
        // One cell between a leading and a trailing bar: one column.
        {"|A|\n|---|\n", "<table>\n<thead>\n<tr>\n<th>A</th>\n</tr>\n</thead>\n\n<tbody>\n</tbody>\n</table>\n"},
        // Two bytes, a character and a bar: the bar is no closing bar.
        {"A|\n---|---\n",
         "<table>\n<thead>\n<tr>\n<th>A</th>\n<th></th>\n</tr>\n</thead>\n\n<tbody>\n</tbody>\n</table>\n"},
        // A bar after leading spaces is no leading bar: an empty first cell
        // stands before it and it counts towards the columns.
        {"  | A | B |\n---|---|---\n",
         "<table>\n<thead>\n<tr>\n<th></th>\n<th>A</th>\n<th>B</th>\n</tr>\n</thead>\n\n"
         "<tbody>\n</tbody>\n</table>\n"},
        {"A|B\n---|---\n  | C | D |\n",
         withHeadAB("<tbody>\n<tr>\n<td></td>\n<td>C</td>\n</tr>\n</tbody>\n</table>\n")},
    });
}

TEST(Tables, ColumnMarkersSetTheAlignmentOfEveryCellInTheColumn) {
    expectConversions({
        {"A|B|C|D\n:---|---:|:-:|---\na|\n",
         "<table>\n<thead>\n<tr>\n<th align=\"left\">A</th>\n<th align=\"right\">B</th>\n"
         "<th align=\"center\">C</th>\n<th>D</th>\n</tr>\n</thead>\n\n"
         "<tbody>\n<tr>\n<td align=\"left\">a</td>\n<td align=\"right\"></td>\n"
         "<td align=\"center\"></td>\n<td></td>\n</tr>\n</tbody>\n</table>\n"},
        // Markers of exactly three colons and dashes, spaces around them.
        {"A|B\n :-- |  --:  |  \n",
         "<table>\n<thead>\n<tr>\n<th align=\"left\">A</th>\n<th align=\"right\">B</th>\n"
         "</tr>\n</thead>\n\n<tbody>\n</tbody>\n</table>\n"},
    });
}

TEST(Tables, MalformedDelimiterLinesGiveNoTable) {
    expectConversions({
        {"A|B\n--|---\n", "<p>A|B\n&ndash;|&mdash;</p>\n"},
        {"A|B\n:-|---\n", "<p>A|B\n:-|&mdash;</p>\n"},
        {"A|B\n::|---\n", "<p>A|B\n::|&mdash;</p>\n"},
        // One column more or fewer than the header line.
        {"A|B\n---|---|---\n", "<p>A|B\n&mdash;|&mdash;|&mdash;</p>\n"},
        {"A|B\n---\n", "<h2>A|B</h2>\n"},
        {"A|B\n|---|\n", "<p>A|B\n|&mdash;|</p>\n"},
        // A carriage return before the line feed breaks the delimiter line.
        {"A|B\r\n---|---\r\nC|D\r\n", "<p>A|B\r\n&mdash;|&mdash;\r\nC|D\r</p>\n"},
        // Only spaces are skipped, never tabs.
        {"A|B\n---\t|---\n", "<p>A|B\n&mdash;\t|&mdash;</p>\n"},
        {"A|B\n---|\t---\n", "<p>A|B\n&mdash;|\t&mdash;</p>\n"},
        // Anything after the closing bar of the last column.
        {"A|B\n---|---|x\n", "<p>A|B\n&mdash;|&mdash;|x</p>\n"},
        {"A|B\n---|--- x\n", "<p>A|B\n&mdash;|&mdash; x</p>\n"},
        // A bar that is not the very first byte is no leading bar.
        {"A|B\n  |---|---\n", "<p>A|B\n  |&mdash;|&mdash;</p>\n"},
        // The header line alone.
        {"A|B\n", "<p>A|B</p>\n"},
    });
}

TEST(Tables, DelimiterLineAtTheEndOfTheInputNeedsItsClosingBar) {
    expectConversions({
        {"A|B\n---|---|", withHeadAB("<tbody>\n</tbody>\n</table>\n")},
        {"A|B\n---|---|  ", withHeadAB("<tbody>\n</tbody>\n</table>\n")},
        {"A|B\n---|---", "<p>A|B\n&mdash;|&mdash;</p>\n"},
        {"A|B\n---|---  ", "<p>A|B\n&mdash;|&mdash;</p>\n"},
        {"|---|---", "<p>|&mdash;|&mdash;</p>\n"},
    });
}

TEST(Tables, RowsArePaddedOrCut) {
    expectConversions({
        {"A|B\n---|---\n|C|\n|C", withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td></td>\n</tr>\n\n"
                                             "<tr>\n<td>C</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n")},
        {"A|B\n---|---\nC|D|E|F\n", withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n")},
        // Cells are cut of spaces on both sides, not of tabs.
        {"A|B\n---|---\n  C  |\tD\t\n",
         withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td>\tD\t</td>\n</tr>\n</tbody>\n</table>\n")},
        // Empty cells between bars are kept.
        {"A|B\n---|---\n| | D |\n", withHeadAB("<tbody>\n<tr>\n<td></td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n")},
    });
}

TEST(Tables, AnyLineWithABarIsARow) {
    expectConversions({
        {"A|B\n---|---\n# C|D\n- E|F\n> G|H\n    I|J\n",
         withHeadAB("<tbody>\n<tr>\n<td># C</td>\n<td>D</td>\n</tr>\n\n<tr>\n<td>- E</td>\n<td>F</td>\n</tr>\n\n"
                    "<tr>\n<td>&gt; G</td>\n<td>H</td>\n</tr>\n\n<tr>\n<td>I</td>\n<td>J</td>\n</tr>\n"
                    "</tbody>\n</table>\n")},
    });
}

TEST(Tables, EscapedBarsAreCellText) {
    std::string noRows = "<tbody>\n</tbody>\n</table>\n";
    expectConversions({
        // An escaped last bar is no closing bar: it leaves two columns.
        {"A|B\\|\n---|---\n", "<table>\n<thead>\n<tr>\n<th>A</th>\n<th>B|</th>\n</tr>\n</thead>\n\n" + noRows},
        {"A|B\\|\n|---|\n", "<p>A|B|\n|&mdash;|</p>\n"},
        // Without any unescaped bar there is no table.
        {"A\\|B\n---|---\n", "<p>A|B\n&mdash;|&mdash;</p>\n"},
        // An escaped bar ends no column of the delimiter line.
        {"A|B\n---\\|---\n", "<p>A|B\n&mdash;|&mdash;</p>\n"},
        // A line whose only bar is escaped is still a row.
        {"A|B\n---|---\nC\\|D\n", withHeadAB("<tbody>\n<tr>\n<td>C|D</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n")},
        {"A|B\n---|---\nC \\| D|E\n",
         withHeadAB("<tbody>\n<tr>\n<td>C | D</td>\n<td>E</td>\n</tr>\n</tbody>\n</table>\n")},
        // An even run of backslashes leaves the bar unescaped.
        {"A|B\n---|---\nC\\\\|D\n", withHeadAB("<tbody>\n<tr>\n<td>C\\</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n")},
    });
}

TEST(Tables, RunsOfBarsSpanColumns) {
    constexpr std::string_view head3 =
        "<table>\n<thead>\n<tr>\n<th>A</th>\n<th align=\"center\">B</th>\n<th align=\"right\">C</th>\n</tr>\n"
        "</thead>\n\n<tbody>\n<tr>\n";
    auto table3 = [&](std::string_view cells) {
        return std::string(head3) + std::string(cells) + "</tr>\n</tbody>\n</table>\n";
    };
    expectConversions({
        // The empty position a span covers at the line's end is dropped.
        {"A|B\n---|---\nC||\n", withHeadAB("<tbody>\n<tr>\n<td colspan=\"2\">C</td>\n</tr>\n</tbody>\n</table>\n")},
        {"A|B|C\n---|:-:|--:\nD|||\n", table3("<td colspan=\"3\">D</td>\n")},
        // Alignment goes by position: after a span of two, the next cell
        // takes the second column's alignment.
        {"A|B|C\n---|:-:|--:\nD||E\n", table3("<td colspan=\"2\">D</td>\n<td align=\"center\">E</td>\n")},
        // A cell with content takes a position a span covers.
        {"A|B|C\n---|:-:|--:\n|D||E|F|\n", table3("<td colspan=\"2\">D</td>\n<td align=\"center\">E</td>\n"
                                                  "<td align=\"right\">F</td>\n")},
        {"A|B|C\n---|:-:|--:\n:D:||  |\n", table3("<td colspan=\"2\">:D:</td>\n<td align=\"right\"></td>\n")},
        // Attributes: alignment first, then the span.
        {"A|B|C\n:-:|:-:|--:\nD||\n",
         "<table>\n<thead>\n<tr>\n<th align=\"center\">A</th>\n<th align=\"center\">B</th>\n"
         "<th align=\"right\">C</th>\n</tr>\n</thead>\n\n<tbody>\n<tr>\n"
         "<td align=\"center\" colspan=\"2\">D</td>\n<td align=\"right\"></td>\n</tr>\n"
         "</tbody>\n</table>\n"},
        // Header cells span columns too.
        {"A||\n---|---\n",
         "<table>\n<thead>\n<tr>\n<th colspan=\"2\">A</th>\n</tr>\n</thead>\n\n<tbody>\n</tbody>\n"
         "</table>\n"},
    });
}

TEST(Tables, SpanOnTheLastLineWithoutLineFeedIsPadded) {
    // Without a line feed no byte remains for the covered position, and the
    // padding of missing cells ignores pending spans.
    expectConversions({
        {"A|B\n---|---\nC||",
         withHeadAB("<tbody>\n<tr>\n<td colspan=\"2\">C</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n")},
    });
}

TEST(Tables, FooterSeparatorsStartFooterSections) {
    expectConversions({
        {"A|B\n---|---\nC|D\n|===|===|\nE|F\n",
         withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n\n"
                    "<tfoot>\n<tr>\n<td>E</td>\n<td>F</td>\n</tr>\n</tfoot>\n</table>\n")},
        // A single bar, up to three spaces before it; a separator on the last
        // line gives an empty footer.
        {"A|B\n---|---\n   |\nE|F\n|=\n",
         withHeadAB("<tbody>\n</tbody>\n\n<tfoot>\n<tr>\n<td>E</td>\n<td>F</td>\n</tr>\n</tfoot>\n\n"
                    "<tfoot></tfoot>\n</table>\n")},
        {"A|B\n---|---\nC|D\n===|", withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n\n"
                                               "<tfoot></tfoot>\n</table>\n")},
        // Four spaces, a space after the bar or a carriage return make a row.
        {"A|B\n---|---\n    |\n| |\n|\r\n",
         withHeadAB("<tbody>\n<tr>\n<td></td>\n<td></td>\n</tr>\n\n<tr>\n<td></td>\n<td></td>\n</tr>\n\n"
                    "<tr>\n<td>\r</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n")},
    });
}

TEST(Tables, CaptionLineWrapsTheTableInAFigure) {
    std::string table = withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n");
    expectConversions({
        {"A|B\n---|---\nC|D\nTable: Sizes", "<figure>\n" + table + "<figcaption>Sizes</figcaption>\n</figure>\n"},
        {"A|B\n---|---\nC|D\nTable: Sizes\n", "<figure>\n" + table + "<figcaption>Sizes</figcaption>\n</figure>\n"},
        // The caption runs up to and including the first blank line; one
        // line feed of it is dropped.
        {"A|B\n---|---\nC|D\nTable: Sizes\nof things\n\nafter\n",
         "<figure>\n" + table + "<figcaption>Sizes\nof things\n</figcaption>\n</figure>\n\n<p>after</p>\n"},
        // Its own first line never ends it.
        {"A|B\n---|---\nC|D\nTable: \nSizes\n", "<figure>\n" + table + "<figcaption>\nSizes</figcaption>\n</figure>\n"},
        // After a blank line, or on a line with a bar, it is no caption.
        {"A|B\n---|---\nC|D\n\nTable: Sizes\n", table + "<p>Table: Sizes</p>\n"},
        {"A|B\n---|---\nTable: C|D\n",
         withHeadAB("<tbody>\n<tr>\n<td>Table: C</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n")},
        {"A|B\n---|---\nC|D\nTable:Sizes\n", table + "<p>Table:Sizes</p>\n"},
        {"A|B\n---|---\nC|D\ntable: Sizes\n", table + "<p>table: Sizes</p>\n"},
    });
}

TEST(Tables, CaptionIdentifierNamesTheFigure) {
    std::string table = withHeadAB("<tbody>\n</tbody>\n</table>\n");
    expectConversions({
        {"A|B\n---|---\nTable: Sizes {#sizes}\n",
         "<figure id=\"sizes\">\n" + table + "<figcaption>Sizes </figcaption>\n</figure>\n"},
        {"A|B\n---|---\nTable: Sizes{#a b}  \n\nafter\n",
         "<figure id=\"a b\">\n" + table + "<figcaption>Sizes</figcaption>\n</figure>\n\n<p>after</p>\n"},
        // The identifier is written as it stands.
        {"A|B\n---|---\nTable: Sizes{#<&>}",
         "<figure id=\"<&>\">\n" + table + "<figcaption>Sizes</figcaption>\n</figure>\n"},
        // No "}", text after it, nothing between, or "{#" at the very start:
        // no identifier, and the caption keeps all its text.
        {"A|B\n---|---\nTable: Sizes {#sizes\n",
         "<figure>\n" + table + "<figcaption>Sizes {#sizes</figcaption>\n</figure>\n"},
        {"A|B\n---|---\nTable: Sizes {#s} x\n",
         "<figure>\n" + table + "<figcaption>Sizes {#s} x</figcaption>\n</figure>\n"},
        {"A|B\n---|---\nTable: Sizes {#}\n", "<figure>\n" + table + "<figcaption>Sizes {#}</figcaption>\n</figure>\n"},
        {"A|B\n---|---\nTable: {#s}\n", "<figure>\n" + table + "<figcaption>{#s}</figcaption>\n</figure>\n"},
    });
}

TEST(Tables, TableInsideABlockQuote) {
    expectConversions({
        {"> A|B\n> ---|---\n> C|D\n",
         "<blockquote>\n" + withHeadAB("<tbody>\n<tr>\n<td>C</td>\n<td>D</td>\n</tr>\n</tbody>\n</table>\n") +
             "</blockquote>\n"},
    });
}

TEST(Tables, TableInsideAListItem) {
    // The blank line makes the item's text get a block parse.
    expectConversions({
        {"- x\n\n    A|B\n    ---|---\n",
         "<ul>\n<li><p>x</p>\n\n" + withHeadAB("<tbody>\n</tbody>\n</table>\n") + "</li>\n</ul>\n"},
    });
}

TEST(Tables, LongAndWideTablesStayLinear) {
    constexpr size_t kColumns = 100000;
    std::string header;
    std::string delimiter;
    for (size_t i = 0; i < kColumns; ++i) {
        header += "a|";
        delimiter += "---|";
    }
    // A full row, a cell spanning every column, and a row padded to the width.
    std::string wide = header + "\n" + delimiter + "\n" + header + "\nx" + std::string(kColumns, '|') + "\nx|\n";
    std::string html = md::convertMarkdown(wide);
    EXPECT_NE(html.find("<tr>\n<td colspan=\"100000\">x</td>\n</tr>"), std::string::npos);
    EXPECT_TRUE(html.ends_with("<td></td>\n<td></td>\n</tr>\n</tbody>\n</table>\n"));

    std::string rows = "A|B\n---|---\n";
    for (size_t i = 0; i < 200000; ++i) rows += "C|D\n";
    html = md::convertMarkdown(rows);
    EXPECT_TRUE(html.ends_with("<td>D</td>\n</tr>\n</tbody>\n</table>\n"));
}
