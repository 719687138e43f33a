// Feeds arbitrary bytes to the HTML scanner and compares what it finds with
// a reference written apart from it: a byte-at-a-time state machine that
// follows the tokenizer states of the HTML standard. For every start tag
// both must agree on its place and name and on the place and value of its
// href and src (the first of each name, as a browser keeps it). The
// scanner must also end on every input in time linear in its size: a scan of
// 4 KB or more that takes over 2 microseconds of processor time a byte (about
// sixteen times its cost on a page full of tags, sanitizers included) is
// taken for a quadratic path.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/html_scan.h"
#include "core/text.h"
#include "cpu_time.h"

namespace {

// One start tag as both sides report it, so the defaulted comparison is the whole check: offset,
// name, and place and value of href and src must all match. An absent attribute (no value in the
// optional) differs from one that is present but empty.
struct Found {
    size_t offset;
    std::string name;
    // Each pair holds the offset of the value's first byte and its raw bytes. An attribute written
    // without a value, as in <a href>, is kept as offset 0 and an empty string.
    std::optional<std::pair<size_t, std::string>> href, src;
    bool operator==(const Found&) const = default;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Elements whose content is read as text, so a "<a>" inside them is no tag. The name must already
// be lower case. "plaintext" is not listed because no end tag closes it; emit handles it
// separately.
bool textElement(const std::string& name) {
    for (const char* e : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"})
        if (name == e) return true;
    return false;
}

// Each pass of the loop hands one byte to the current state. Where a branch does --i, the loop's
// ++i brings the same byte round again for the new state to judge. Tags are added at their closing
// ">", so the result is in page order.
std::vector<Found> reference(std::string_view s) {
    enum State {
        Data,
        TagOpen,
        EndTagOpen,
        TagName,
        BeforeName,
        Name,
        AfterName,
        BeforeValue,
        Double,
        Single,
        Unquoted,
        AfterQuoted,
        SelfClosing,
        Bogus,
        CommentStart,
        CommentStartDash,
        Comment,
        CommentEndDash,
        CommentEnd,
        CommentEndBang
    };
    std::vector<Found> found;
    State state = Data;
    bool endTag = false;
    Found tag;
    std::vector<std::string> names;  // of the current tag's attributes, to drop repeats
    bool pending = false;            // an attribute is being read
    std::string name;
    size_t valueStart = 0;
    std::string value;
    // Resetting valueStart and value here gives an attribute that never reaches a value offset 0
    // and an empty string, instead of those of the attribute before it.
    const auto startAttribute = [&](char first) {
        pending = true;
        name = std::string(1, lower(first));
        valueStart = 0;
        value.clear();
    };
    // Several states may end the same attribute, so pending makes a second call do nothing. The
    // first of a name wins: for <a href=x HREF=y> names already holds "href" when the second one
    // closes, and "x" stays.
    const auto closeAttribute = [&] {
        if (!pending) return;
        pending = false;
        bool repeated = false;
        for (const std::string& n : names) repeated = repeated || n == name;
        if (!repeated && !endTag) {
            if (name == "href") tag.href = {{valueStart, value}};
            if (name == "src") tag.src = {{valueStart, value}};
        }
        names.push_back(name);
    };
    size_t i = 0;
    // Runs with i on the tag's ">". It may move i forward to skip text content; the loop's ++i
    // then applies on top of that.
    const auto emit = [&] {
        state = Data;
        if (endTag) return;
        found.push_back(tag);
        if (tag.name == "plaintext") i = s.size();
        if (!textElement(tag.name)) return;
        // Text up to the end tag of the element, in any letter case.
        for (size_t j = i + 1; j + 1 < s.size(); ++j) {
            if (s[j] != '<' || s[j + 1] != '/') continue;
            size_t k = 0;
            while (k < tag.name.size() && j + 2 + k < s.size() && lower(s[j + 2 + k]) == tag.name[k]) ++k;
            const size_t after = j + 2 + k;
            // The name must end here too: "</titles>" does not close a title, while "</TITLE >"
            // does.
            if (k == tag.name.size() && (after == s.size() || blank(s[after]) || s[after] == '/' || s[after] == '>')) {
                // One before the "<", so that the loop's ++i lands on it and the end tag is read
                // through the ordinary states.
                i = j - 1;
                return;
            }
        }
        // Without a matching end tag the rest of the input is text and holds no more tags.
        i = s.size();
    };
    for (; i < s.size(); ++i) {
        const char c = s[i];
        switch (state) {
            case Data:
                if (c == '<') state = TagOpen;
                break;
            case TagOpen:
                if (c == '!') {
                    // Skips both dashes, so CommentStart sees the byte after "<!--".
                    if (s.substr(i + 1, 2) == "--") {
                        i += 2;
                        state = CommentStart;
                    } else {
                        state = Bogus;
                    }
                } else if (c == '/') {
                    state = EndTagOpen;
                } else if (letter(c)) {
                    endTag = false;
                    // The tag's place is its "<", one byte before this letter.
                    tag = {i - 1, std::string(1, lower(c)), {}, {}};
                    names.clear();
                    pending = false;
                    state = TagName;
                } else if (c == '?') {
                    state = Bogus;
                } else {
                    // The byte is read again as data, so in "<<a>" the second "<" can still open a
                    // tag.
                    state = Data, --i;
                }
                break;
            case EndTagOpen:
                if (letter(c)) {
                    // An end tag's attributes are walked like a start tag's, because a ">" inside
                    // a quoted value must not end it. Its name stays empty, since emit drops end
                    // tags.
                    endTag = true;
                    tag = {i - 2, "", {}, {}};
                    names.clear();
                    pending = false;
                    state = TagName;
                } else {
                    state = c == '>' ? Data : Bogus;
                }
                break;
            case TagName:
                if (blank(c))
                    state = BeforeName;
                else if (c == '/')
                    state = SelfClosing;
                else if (c == '>')
                    emit();
                else if (!endTag)
                    tag.name += lower(c);
                break;
            case BeforeName:
                if (blank(c)) break;
                // No attribute is pending in this state, so the closeAttribute in AfterName does
                // nothing. Any other byte starts a name, even "=".
                if (c == '/' || c == '>')
                    state = AfterName, --i;
                else
                    startAttribute(c), state = Name;
                break;
            case Name:
                if (blank(c) || c == '/' || c == '>') {
                    state = AfterName, --i;
                } else if (c == '=') {
                    state = BeforeValue;
                } else {
                    name += lower(c);
                }
                break;
            case AfterName:
                if (blank(c)) break;
                if (c == '/')
                    closeAttribute(), state = SelfClosing;
                else if (c == '=' && pending)
                    state = BeforeValue;
                else if (c == '>')
                    closeAttribute(), emit();
                else
                    closeAttribute(), startAttribute(c), state = Name;
                break;
            case BeforeValue:
                if (blank(c)) break;
                // A quoted value starts after its quote: in <a href="x"> the quote is byte 8 and
                // valueStart 9. An unquoted value starts at this byte, which is read again to
                // become its first. For href=> the value is empty and placed at the ">".
                if (c == '"')
                    state = Double, valueStart = i + 1;
                else if (c == '\'')
                    state = Single, valueStart = i + 1;
                else if (c == '>')
                    valueStart = i, closeAttribute(), emit();
                else
                    state = Unquoted, valueStart = i, --i;
                break;
            case Double:
            case Single:
                if (c == (state == Double ? '"' : '\''))
                    closeAttribute(), state = AfterQuoted;
                else
                    value += c;
                break;
            case Unquoted:
                // A "/" belongs to an unquoted value: <a href=x/> has the value "x/".
                if (blank(c))
                    closeAttribute(), state = BeforeName;
                else if (c == '>')
                    closeAttribute(), emit();
                else
                    value += c;
                break;
            case AfterQuoted:
                // Attributes may follow a closing quote without a blank, as in a="1"b="2"; the
                // byte is read again to start the next name.
                if (blank(c))
                    state = BeforeName;
                else if (c == '/')
                    state = SelfClosing;
                else if (c == '>')
                    emit();
                else
                    state = BeforeName, --i;
                break;
            case SelfClosing:
                // The slash changes nothing about the tag: <script/> still goes through emit and
                // opens text content.
                if (c == '>')
                    emit();
                else
                    state = BeforeName, --i;
                break;
            case Bogus:
                if (c == '>') state = Data;
                break;
            case CommentStart:
                // "<!-->" and "<!--->" are whole comments, so a ">" is accepted before any comment
                // text.
                if (c == '-')
                    state = CommentStartDash;
                else if (c == '>')
                    state = Data;
                else
                    state = Comment, --i;
                break;
            case CommentStartDash:
                if (c == '-')
                    state = CommentEnd;
                else if (c == '>')
                    state = Data;
                else
                    state = Comment, --i;
                break;
            case Comment:
                if (c == '-') state = CommentEndDash;
                break;
            case CommentEndDash:
                if (c == '-')
                    state = CommentEnd;
                else
                    state = Comment, --i;
                break;
            case CommentEnd:
                // Further dashes stay in this state, so "--->" closes a comment as well.
                if (c == '>')
                    state = Data;
                else if (c == '!')
                    state = CommentEndBang;
                else if (c != '-')
                    state = Comment, --i;
                break;
            case CommentEndBang:
                if (c == '-')
                    state = CommentEndDash;
                else if (c == '>')
                    state = Data;
                else
                    state = Comment, --i;
                break;
        }
    }
    return found;  // a tag the text ends inside of counts for nothing
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
#ifdef SITRO_FUZZING
    const double start = cpuMicroseconds();
#endif
    // The values are views into html, which must outlive tags.
    const std::vector<HtmlTag> tags = scanHtml(html);
#ifdef SITRO_FUZZING
    // A scan quadratic in the page crosses this long before the per-input limit.
    if (size >= 4096 && cpuMicroseconds() - start > 2 * static_cast<double>(size)) std::abort();
#endif
    std::vector<Found> scanned;
    for (const HtmlTag& tag : tags) {
        Found found{tag.offset, tag.name, {}, {}};
        for (const HtmlAttribute& attribute : tag.attributes) {
            // Every value is the very bytes at its offset.
            if (attribute.hasValue && (attribute.valueOffset + attribute.value.size() > size ||
                                       attribute.value.data() != html.data() + attribute.valueOffset))
                std::abort();
            if (attribute.name != "srcset") continue;
            for (std::string_view url : srcsetUrls(attribute.value)) {
                // The URLs must be slices of the attribute's value, not copies, hence the
                // comparison of pointers.
                const bool inside = url.data() >= attribute.value.data() &&
                                    url.data() + url.size() <= attribute.value.data() + attribute.value.size();
                if (!inside || url.empty() || url.find_first_of(" \t\n\f\r") != std::string_view::npos) std::abort();
            }
        }
        if (const HtmlAttribute* href = findAttribute(tag, "href"))
            found.href = {{href->valueOffset, std::string(href->value)}};
        if (const HtmlAttribute* src = findAttribute(tag, "src"))
            found.src = {{src->valueOffset, std::string(src->value)}};
        scanned.push_back(std::move(found));
    }
    // Compares in order, so a missing, extra or misplaced tag fails as surely as a wrong value.
    if (scanned != reference(html)) std::abort();
    const LineIndex lines = indexLines(html);
    if (size > 0 && lineOf(lines, size - 1) != lines.lineStarts.size() - (html.back() == '\n' ? 1 : 0)) std::abort();
    return 0;
}
