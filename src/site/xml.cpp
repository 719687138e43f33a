/*
 * Appends UTF-8 text to an XML document one sequence at a time. Each sequence is copied, replaced
 * by a reference or dropped, and a byte that starts none is replaced by U+FFFD. Nothing is kept
 * between calls, and what out already holds stays in front.
 */
#include "site/xml.h"

#include "core/utf8.h"

namespace {

// The controls of C0 other than tab, line feed and carriage return.
bool forbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// U+FFFE and U+FFFF, the two characters above the controls that XML leaves out.
bool forbiddenNonCharacter(std::string_view sequence) {
    return sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
}

std::string_view reference(char c, XmlPlace place) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '\r': return "&#13;";
        default: break;
    }
    // In character data a double quote, a tab and a line feed fall through to the empty result and
    // are copied as they are.
    if (place == XmlPlace::Attribute) {
        switch (c) {
            case '"': return "&quot;";
            case '\t': return "&#9;";
            case '\n': return "&#10;";
            default: break;
        }
    }
    // Empty means that no reference is needed, which the caller can tell because no reference is
    // itself empty.
    return {};
}

}  // namespace

std::optional<size_t> appendXml(std::string& out, std::string_view text, XmlPlace place) {
    std::optional<size_t> firstInvalid;
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            // The offset counts in text, not in out: "ab" followed by two bad bytes gives 2, and
            // the second does not change it.
            if (!firstInvalid) firstInvalid = i;
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        i += length;
        if (length == 1) {
            // Only one-byte sequences can need a reference or be a control: "a<", the byte 01 and
            // "b" give "a&lt;b". A dropped character leaves firstInvalid alone, so the caller is
            // not told of it.
            const std::string_view replacement = reference(sequence[0], place);
            if (!replacement.empty())
                out += replacement;
            else if (!forbiddenControl(static_cast<unsigned char>(sequence[0])))
                out += sequence;
        } else if (!forbiddenNonCharacter(sequence)) {
            out += sequence;
        }
    }
    return firstInvalid;
}
