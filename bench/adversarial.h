#pragma once

// Pathological Markdown: each family repeats one troublesome pattern `n`
// times, so a converter that rescans or recurses per occurrence shows up as
// super-linear growth between sizes n and 10n.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace adversarial {

struct Family {
    std::string_view name;
    std::string (*make)(size_t n);
};

inline std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

inline std::string nestedQuotes(size_t n) { return std::string(n, '>') + " a\n"; }

// Lists nested ever deeper, then back to the margin, again and again.
inline std::string nestedLists(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += std::string(i % 40, ' ') + "- a\n";
    return out;
}

// Quote and list markers alternating on every line, deeper each time.
inline std::string quotesInLists(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += std::string(i % 20, ' ') + "- > a\n";
    return out;
}

inline std::string unclosedBrackets(size_t n) { return std::string(n, '[') + "a"; }
inline std::string unclosedDestinations(size_t n) { return repeat("[a](", n); }
inline std::string nestedBrackets(size_t n) { return std::string(n, '[') + "a" + std::string(n, ']'); }
inline std::string nestedLinks(size_t n) { return std::string(n, '[') + "a" + repeat("](u)", n); }
inline std::string unclosedStars(size_t n) { return repeat("*a ", n); }
inline std::string unclosedUnderscores(size_t n) { return repeat("_a ", n); }
inline std::string unclosedDoubleStars(size_t n) { return repeat("**a ", n); }
inline std::string alternatingStarUnderscore(size_t n) { return repeat("*_", n) + "a"; }
inline std::string unclosedTildes(size_t n) { return repeat("~a ", n); }
inline std::string unclosedDoubleTildes(size_t n) { return repeat("~~a ", n); }

// Backtick runs of lengths 1, 2, 3, ... none of which is ever closed.
inline std::string growingBacktickRuns(size_t n) {
    std::string out;
    for (size_t length = 1; out.size() < 4 * n; ++length) out += std::string(length, '`') + "a";
    return out;
}

inline std::string openAngles(size_t n) { return std::string(n, '<'); }
inline std::string unclosedTags(size_t n) { return repeat("<a ", n); }
inline std::string unclosedComments(size_t n) { return repeat("<!--", n); }
inline std::string entities(size_t n) { return repeat("&amp; &copy; &#169; &nosuch; ", n); }
inline std::string unclosedAutolinks(size_t n) { return repeat("<http:a ", n); }

inline std::string wideTable(size_t n) {
    return repeat("a|", n) + "b\n" + repeat("---|", n) + "---\n" + repeat("c|", n) + "d\n";
}
inline std::string longTable(size_t n) { return "a|b\n---|---\n" + repeat("c|d\n", n); }
inline std::string manyCaptions(size_t n) { return repeat("a|b\n---|---\nTable: c {#t}\n\n", n); }

// One line of ordinary words, with no line feed anywhere.
inline std::string singleLongLine(size_t n) { return repeat("word *x* [y] `z` ", n); }

inline std::string definitionsAndLinks(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "[l" + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
    out += "\n";
    for (size_t i = 0; i < n; ++i) out += "[l" + std::to_string(i) + "] ";
    return out;
}

inline std::string backslashes(size_t n) { return std::string(2 * n, '\\') + repeat("\\*", n); }

// Bare addresses whose closing bracket or quote sends a balancing walk back
// over everything before it on the line.
inline std::string bareAddressesWithBrackets(size_t n) { return repeat("http://a.b/) ", n); }
inline std::string bareAddressesWithQuotes(size_t n) { return repeat("http://a.b/\" ", n); }

inline std::string fencesInQuotes(size_t n) { return repeat("> a ``` b ~~~ c\n", n); }
inline std::string unclosedFences(size_t n) { return repeat("a\n```\n", n); }
inline std::string collidingHeadingIds(size_t n) { return repeat("# h {#x-1}\n# h {#x}\n", n); }
inline std::string unclosedHtmlBlocks(size_t n) { return repeat("<div>\n</div>x\n", n); }
inline std::string spacesWithoutBreak(size_t n) {
    std::string out = "a";
    out.append(8 * n, ' ');
    return out + "b";
}

// One quote line holding a single backtick run, or many runs of three: each
// position of the line would otherwise search on for a closing fence.
inline std::string quoteOfBackticks(size_t n) { return "> " + std::string(n, '`') + "\nx\n"; }
inline std::string quoteOfFenceRuns(size_t n) { return "> " + repeat("``` ", n) + "\nx\n"; }
inline std::string unclosedTitles(size_t n) { return repeat("[a](/u \"", n); }
inline std::string codeSpansInEmphasis(size_t n) { return repeat("*`a*`", n); }

inline const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"nested quotes", nestedQuotes},
        {"nested lists", nestedLists},
        {"quotes in lists", quotesInLists},
        {"unclosed [", unclosedBrackets},
        {"unclosed [a](", unclosedDestinations},
        {"nested [[[...]]]", nestedBrackets},
        {"nested links", nestedLinks},
        {"unclosed *", unclosedStars},
        {"unclosed _", unclosedUnderscores},
        {"unclosed **", unclosedDoubleStars},
        {"alternating *_", alternatingStarUnderscore},
        {"unclosed ~", unclosedTildes},
        {"unclosed ~~", unclosedDoubleTildes},
        {"growing backtick runs", growingBacktickRuns},
        {"run of <", openAngles},
        {"unclosed <a", unclosedTags},
        {"unclosed <!--", unclosedComments},
        {"entities", entities},
        {"unclosed <http:", unclosedAutolinks},
        {"wide table", wideTable},
        {"long table", longTable},
        {"table captions", manyCaptions},
        {"single long line", singleLongLine},
        {"definitions and links", definitionsAndLinks},
        {"backslashes", backslashes},
        {"bare addresses with )", bareAddressesWithBrackets},
        {"bare addresses with quotes", bareAddressesWithQuotes},
        {"fences in quote lines", fencesInQuotes},
        {"unclosed fences", unclosedFences},
        {"colliding heading ids", collidingHeadingIds},
        {"unclosed html blocks", unclosedHtmlBlocks},
        {"spaces without break", spacesWithoutBreak},
        {"quote of one backtick run", quoteOfBackticks},
        {"quote of fence runs", quoteOfFenceRuns},
        {"unclosed titles", unclosedTitles},
        {"code spans in emphasis", codeSpansInEmphasis},
    };
    return all;
}

}  // namespace adversarial
