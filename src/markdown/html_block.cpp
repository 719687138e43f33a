// Raw HTML blocks: a block-level tag up to its fitting closing tag, a
// comment, or a horizontal rule tag. They are copied as they stand.

#include <algorithm>
#include <string>

#include "markdown/block.h"
#include "markdown/bytes.h"

namespace md {
namespace {

// Only these names, spelled exactly so, open a tag block.
constexpr std::string_view kBlockTags[] = {
    "blockquote", "del",   "dd",     "div",     "dl",       "dt",         "fieldset", "form",   "h1",
    "h2",         "h3",    "h4",     "h5",      "h6",       "iframe",     "ins",      "li",     "math",
    "noscript",   "ol",    "pre",    "p",       "script",   "style",      "table",    "ul",     "address",
    "article",    "aside", "canvas", "details", "dialog",   "figcaption", "figure",   "footer", "header",
    "hgroup",     "main",  "nav",    "output",  "progress", "section",    "video",
};

size_t lineEndFrom(std::string_view text, size_t pos) { return pos + lineLength(text.substr(pos)); }

using EndSearch = size_t (*)(std::string_view text, std::string_view target);

// Runs `search` from the start of `text` unless an earlier search in the same
// span already tells its answer. A document of many "<div>" or "<!--" lines
// without an end would otherwise search to the span's end once per line.
size_t rememberedSearch(Conversion& c, std::string_view text, std::string_view target, EndSearch search) {
    SpanMemo& memo = spanMemo(c, text.data() + text.size());
    auto [it, fresh] = memo.blockEnds.try_emplace(target);
    SpanMemo::Search& last = it->second;
    const char* from = text.data();
    bool answered = !fresh && last.from <= from && (last.found == nullptr || last.found >= from);
    if (!answered) {
        size_t found = search(text, target);
        last = {from, found == kNoPosition ? nullptr : from + found};
    }
    return last.found == nullptr ? kNoPosition : size_t(last.found - from);
}

// The first "</name>" with a blank rest of line, followed by a blank line or
// by the end of the text.
size_t findFittingClosingTag(std::string_view text, std::string_view name) {
    std::string closing = "</";
    closing += name;
    closing += '>';
    for (size_t at = text.find(closing); at != kNoPosition; at = text.find(closing, at + 1)) {
        size_t after = at + closing.size();
        if (!isRestBlank(text, after)) continue;
        size_t next = lineEndFrom(text, after);
        if (next == text.size() || isBlankLine(text.substr(next))) return at;
    }
    return kNoPosition;
}

size_t findText(std::string_view text, std::string_view target) { return text.find(target); }

size_t tagBlockLength(Conversion& c, std::string_view text, std::string_view name) {
    size_t closing = rememberedSearch(c, text, name, findFittingClosingTag);
    if (closing == kNoPosition) return 0;
    size_t end = lineEndFrom(text, closing + name.size() + 3);
    // The blank line after the closing tag belongs to the block.
    if (end < text.size()) end = lineEndFrom(text, end);
    return end;
}

size_t commentLength(Conversion& c, std::string_view text) {
    // "<!--->" is complete, "<!-->" is not.
    constexpr size_t kSearchFrom = 3;
    size_t close = rememberedSearch(c, text.substr(kSearchFrom), "-->", findText);
    if (close == kNoPosition) return 0;
    size_t after = kSearchFrom + close + 3;
    return isRestBlank(text, after) ? lineEndFrom(text, after) : 0;
}

size_t ruleTagLength(std::string_view text) {
    if (text.size() < 4 || (text[1] != 'h' && text[1] != 'H') || (text[2] != 'r' && text[2] != 'R')) return 0;
    if (text[3] != ' ' && text[3] != '/' && text[3] != '>') return 0;
    size_t close = text.substr(0, lineLength(text)).find('>', 3);
    if (close == kNoPosition || !isRestBlank(text, close + 1)) return 0;
    return lineEndFrom(text, close + 1);
}

// The block tag whose name follows the "<" that `text` starts with, or null.
const std::string_view* blockTagOf(std::string_view text) {
    size_t nameEnd = 1;
    while (nameEnd < text.size() && isAsciiAlnum(text[nameEnd])) ++nameEnd;
    std::string_view name = text.substr(1, nameEnd - 1);
    const std::string_view* tag = std::find(std::begin(kBlockTags), std::end(kBlockTags), name);
    // Listed, yet inline by nature: never a block.
    return tag == std::end(kBlockTags) || name == "ins" || name == "del" ? nullptr : tag;
}

size_t htmlBlockLength(Conversion& c, std::string_view text) {
    if (const std::string_view* tag = blockTagOf(text)) return tagBlockLength(c, text, *tag);
    if (text.starts_with("<!--")) return commentLength(c, text);
    return ruleTagLength(text);
}

}  // namespace

bool htmlBlockMayRunOn(std::string_view text) {
    if (blockTagOf(text) != nullptr) return true;
    // What else may be a block is a rule tag, on its line, or a comment that
    // ends on its line when its first "-->" does.
    if (!text.starts_with("<!--")) return false;
    return text.substr(0, text.find('\n')).find("-->", 3) == kNoPosition;
}

size_t parseHtmlBlock(Conversion& c, int container, std::string_view text) {
    size_t length = htmlBlockLength(c, text);
    if (length == 0) return 0;
    std::string_view literal = text.substr(0, length);
    while (!literal.empty() && literal.back() == '\n') literal.remove_suffix(1);
    int block = addNode(c, container, Kind::HtmlBlock);
    c.nodes[block].text = literal;
    return length;
}

}  // namespace md
