#pragma once

// A scanner for the attributes of HTML start tags, over the pages Sitro writes:
// its own converter's output, the blogger's templates and raw HTML in posts.
//
// Why a scanner and not an HTML parser library: the programs that read built
// pages need only start tags and their attributes, each value with the byte
// offset where it stands, so a check can name the line and a rewrite can
// replace the value in place while every other byte of the page stays as it
// was. A parser builds a tree, mends the markup (implied tags, moved
// elements) and hands back values decoded and detached from the text; none of
// that changes which attributes a page holds, and turning its tree back into
// text would not give the page's bytes. The scanner follows the tokenising
// rules that decide where a tag, a value, a comment and the contents of a
// script or style end, reads every byte once and needs no dependency.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HtmlAttribute {
    std::string name;        // in lower case
    std::string_view value;  // as written between its quotes, character references not decoded
    size_t valueOffset = 0;  // where value starts in the scanned text
    bool hasValue = false;   // false for a bare name such as "hidden"
};

struct HtmlTag {
    std::string name;                       // in lower case
    size_t offset = 0;                      // where its "<" stands in the scanned text
    std::vector<HtmlAttribute> attributes;  // in the order written, repeats included
};

// Every start tag of html, in document order. Comments, doctypes, end tags
// and the contents of the elements whose contents are text up to their end
// tag (script, style, textarea, title, xmp, iframe, noembed, noframes, and
// plaintext to the end) hold no start tag. A tag that the text ends inside
// of counts for nothing. Values point into html, which must outlive the
// result.
std::vector<HtmlTag> scanHtml(std::string_view html);

// The start tags as scanHtml gives them, and where a comment ("<!--") starts
// that html ends inside of, so that a browser shows nothing of what follows
// it: nothing when every comment is closed.
struct HtmlScan {
    std::vector<HtmlTag> tags;
    std::optional<size_t> unclosedComment;
};

HtmlScan scanHtmlAndComments(std::string_view html);

// The first attribute of tag with the given lower-case name, or nothing.
const HtmlAttribute* findAttribute(const HtmlTag& tag, std::string_view name);

// The addresses of a srcset value ("a.png 1x, b.png 2x"), each pointing into
// value, in the order written.
std::vector<std::string_view> srcsetUrls(std::string_view value);
