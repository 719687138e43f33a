#include "core/html_scan.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/text.h"

namespace {

// Elements whose contents are text up to their own end tag, whatever they hold.
constexpr std::array<std::string_view, 8> textElements = {"script", "style",  "textarea", "title",
                                                          "xmp",    "iframe", "noembed",  "noframes"};

struct Scanner {
    std::string_view html;
    size_t at = 0;
    std::optional<size_t> openComment{};  // where a comment starts that the text ends inside of

    bool done() const { return at >= html.size(); }
    char peek(size_t ahead = 0) const { return at + ahead < html.size() ? html[at + ahead] : '\0'; }

    void skipBlanks() {
        while (!done() && isBlank(html[at])) ++at;
    }

    // Moves past the next occurrence of needle, or to the end.
    void skipPast(std::string_view needle) {
        const size_t found = html.find(needle, at);
        at = found == std::string_view::npos ? html.size() : found + needle.size();
    }

    // A comment ends at "-->" or "--!>"; "<!-->" and "<!--->" are whole ones.
    void skipComment() {
        const size_t start = at;
        at += 4;
        if (peek() == '>') return void(++at);
        if (peek() == '-' && peek(1) == '>') return void(at += 2);
        for (;;) {
            skipPast("--");
            if (done()) return void(openComment = start);
            while (peek() == '-') ++at;
            if (peek() == '>') return void(++at);
            if (peek() == '!' && peek(1) == '>') return void(at += 2);
        }
    }

    // A tag's name runs to a blank, "/" or ">"; an attribute's stops at "="
    // too, but its first byte belongs to it even when it is "=".
    std::string_view readName(bool attribute) {
        const size_t start = at++;
        while (!done() && !isBlank(html[at]) && html[at] != '/' && html[at] != '>' && !(attribute && html[at] == '='))
            ++at;
        return html.substr(start, at - start);
    }

    // Reads the attributes up to and past the tag's ">"; false when the text
    // ends inside the tag, which then counts for nothing.
    bool readAttributes(std::vector<HtmlAttribute>& attributes) {
        for (;;) {
            while (!done() && (isBlank(html[at]) || html[at] == '/')) ++at;
            if (done()) return false;
            if (html[at] == '>') return ++at, true;
            HtmlAttribute attribute;
            attribute.name = lowered(readName(true));
            skipBlanks();
            if (peek() == '=') {
                ++at;
                skipBlanks();
                attribute.hasValue = true;
                if (!readValue(attribute)) return false;
            }
            attributes.push_back(std::move(attribute));
        }
    }

    bool readValue(HtmlAttribute& attribute) {
        const char quote = peek();
        if (quote == '"' || quote == '\'') {
            const size_t end = html.find(quote, at + 1);
            if (end == std::string_view::npos) return at = html.size(), false;
            attribute.valueOffset = at + 1;
            attribute.value = html.substr(at + 1, end - at - 1);
            at = end + 1;
            return true;
        }
        attribute.valueOffset = at;
        while (!done() && !isBlank(html[at]) && html[at] != '>') ++at;
        attribute.value = html.substr(attribute.valueOffset, at - attribute.valueOffset);
        return true;
    }

    // Moves past the end tag that closes a text element, or to the end.
    void skipText(std::string_view name) {
        for (;;) {
            skipPast("</");
            if (done()) return;
            const std::string_view rest = html.substr(at);
            if (!startsWithNoCase(rest, name)) continue;
            const char after = rest.size() > name.size() ? rest[name.size()] : '>';
            if (isBlank(after) || after == '/' || after == '>') return void(at -= 2);
        }
    }

    // Reads one tag or declaration at "<"; appends it to tags when it is a start tag.
    void readMarkup(std::vector<HtmlTag>& tags) {
        const size_t start = at;
        const std::string_view rest = html.substr(at);
        if (rest.starts_with("<!--")) return skipComment();
        if (peek(1) == '!' || peek(1) == '?') return skipPast(">");
        if (peek(1) == '/') {
            at += 2;
            if (!isLetter(peek())) return skipPast(">");
            std::vector<HtmlAttribute> ignored;
            readName(false);
            readAttributes(ignored);
            return;
        }
        if (!isLetter(peek(1))) return void(++at);
        ++at;
        HtmlTag tag;
        tag.name = lowered(readName(false));
        tag.offset = start;
        if (!readAttributes(tag.attributes)) return;
        const std::string name = tag.name;
        tags.push_back(std::move(tag));
        if (name == "plaintext") at = html.size();
        if (std::find(textElements.begin(), textElements.end(), name) != textElements.end()) skipText(name);
    }
};

}  // namespace

namespace {

Scanner scanned(std::string_view html, std::vector<HtmlTag>& tags) {
    Scanner scanner{html};
    // Every step reads at least the "<" it starts at.
    for (size_t open; (open = html.find('<', scanner.at)) != std::string_view::npos;) {
        scanner.at = open;
        scanner.readMarkup(tags);
    }
    return scanner;
}

}  // namespace

std::vector<HtmlTag> scanHtml(std::string_view html) {
    std::vector<HtmlTag> tags;
    scanned(html, tags);
    return tags;
}

HtmlScan scanHtmlAndComments(std::string_view html) {
    HtmlScan scan;
    scan.unclosedComment = scanned(html, scan.tags).openComment;
    return scan;
}

const HtmlAttribute* findAttribute(const HtmlTag& tag, std::string_view name) {
    for (const HtmlAttribute& attribute : tag.attributes)
        if (attribute.name == name) return &attribute;
    return nullptr;
}

std::vector<std::string_view> srcsetUrls(std::string_view value) {
    std::vector<std::string_view> urls;
    size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && (isBlank(value[at]) || value[at] == ',')) ++at;
        if (at >= value.size()) break;
        const size_t start = at;
        while (at < value.size() && !isBlank(value[at])) ++at;
        std::string_view url = value.substr(start, at - start);
        if (url.ends_with(',')) {
            // A comma that ends the address also ends the candidate.
            while (url.ends_with(',')) url.remove_suffix(1);
        } else {
            // Descriptors ("2x", "480w") run to a comma outside parentheses.
            int depth = 0;
            for (; at < value.size() && (value[at] != ',' || depth > 0); ++at) {
                if (value[at] == '(') ++depth;
                if (value[at] == ')' && depth > 0) --depth;
            }
        }
        if (!url.empty()) urls.push_back(url);
    }
    return urls;
}
