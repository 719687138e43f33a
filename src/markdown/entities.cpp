#include "markdown/entities.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/text.h"
#include "markdown/bytes.h"

namespace md {
namespace {

struct NamedReference {
    std::string_view name;
    std::string_view text;
};

constexpr NamedReference kNamedReferences[] = {
#include "markdown/entity_table.inc"
};

// The longest name in the table, ";" included.
constexpr size_t kLongestName = 32;
// A complete numeric reference has at most this many digits.
constexpr size_t kMostCompleteDigits = 8;

void appendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Reads a numeric reference after "&#"; returns the bytes consumed after the
// "&", or 0 when no digit follows.
size_t decodeNumeric(std::string_view text, size_t hashAt, std::string& out) {
    size_t i = hashAt + 1;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    size_t digitsStart = i;
    uint32_t value = 0;
    // Saturate well above the last code point so huge numbers cannot wrap.
    constexpr uint32_t kSaturated = 0x110000;
    while (i < text.size() && (hex ? isHexDigit(text[i]) : isAsciiDigit(text[i]))) {
        uint32_t digit = hex ? hexValue(text[i]) : uint32_t(text[i] - '0');
        value = std::min<uint32_t>(value * (hex ? 16 : 10) + digit, kSaturated);
        ++i;
    }
    if (i == digitsStart) return 0;
    if (i < text.size() && text[i] == ';') ++i;
    appendNumericReference(value, out);
    return i;
}

// Finds the longest name of the table that `text` begins with. The names
// that do form a chain, each a prefix of the next, so the longest is the
// last of them in sorted order: the first met going back from the last
// name not above the text. No name of another first letter can be one.
const NamedReference* longestNamedMatch(std::string_view text) {
    if (text.size() < 2) return nullptr;
    std::string_view head = text.substr(0, std::min(text.size(), kLongestName));
    auto it = std::upper_bound(std::begin(kNamedReferences), std::end(kNamedReferences), head,
                               [](std::string_view n, const NamedReference& r) { return n < r.name; });
    while (it != std::begin(kNamedReferences)) {
        --it;
        if (it->name[0] != head[0]) return nullptr;
        if (it->name.size() >= 2 && head.starts_with(it->name)) return &*it;
    }
    return nullptr;
}

// "&name;", "&#digits;" or "&#xdigits;", each complete with its ";": a
// name of letters and digits that is in the table, at most eight digits.
size_t completeReference(std::string_view text, std::string& out) {
    size_t i = 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        size_t digits = i;
        uint32_t value = 0;
        while (i < text.size() && i - digits < kMostCompleteDigits &&
               (hex ? isHexDigit(text[i]) : isAsciiDigit(text[i]))) {
            char ch = text[i++];
            value = hex ? value * 16 + uint32_t(hexValue(ch)) : value * 10 + uint32_t(ch - '0');
        }
        if (i == digits || i == text.size() || text[i] != ';') return 0;
        appendNumericReference(value, out);
        return i + 1;
    }
    if (i == text.size() || !isAsciiLetter(text[i])) return 0;
    while (i < text.size() && i <= kLongestName && (isAsciiLetter(text[i]) || isAsciiDigit(text[i]))) ++i;
    if (i < 3 || i == text.size() || text[i] != ';') return 0;
    std::optional<std::string_view> decoded = namedReference(text.substr(1, i));
    if (!decoded) return 0;
    out += *decoded;
    return i + 1;
}

// As an HTML parser reads a reference in running text: any number of digits
// (saturating), the longest name of the table, the ";" optional where the
// table allows.
size_t runningTextReference(std::string_view text, std::string& out) {
    if (text.size() > 1 && text[1] == '#') return decodeNumeric(text, 1, out);
    const NamedReference* ref = longestNamedMatch(text.substr(1));
    if (ref == nullptr) return 0;
    out += ref->text;
    return 1 + ref->name.size();
}

}  // namespace

std::optional<std::string_view> namedReference(std::string_view name) {
    auto it = std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                               [](const NamedReference& r, std::string_view n) { return r.name < n; });
    if (it == std::end(kNamedReferences) || it->name != name) return std::nullopt;
    return it->text;
}

void appendNumericReference(uint32_t value, std::string& out) {
    // The HTML standard's replacements for the C1 range, indexed by value - 0x80;
    // 0 means the code point is kept as it is.
    static constexpr std::array<uint16_t, 32> kC1Replacements = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        value = 0xFFFD;
    } else if (value >= 0x80 && value <= 0x9F && kC1Replacements[value - 0x80] != 0) {
        value = kC1Replacements[value - 0x80];
    }
    appendUtf8(value, out);
}

size_t appendCharacterReference(std::string_view text, ReferenceRule rule, std::string& out) {
    return rule == ReferenceRule::Complete ? completeReference(text, out) : runningTextReference(text, out);
}

void decodeCharacterReferences(std::string_view text, std::string& out) {
    size_t copied = 0;
    size_t i = 0;
    std::string decoded;
    while ((i = text.find('&', i)) != std::string_view::npos) {
        decoded.clear();
        size_t consumed = runningTextReference(text.substr(i), decoded);
        if (consumed == 0) {
            ++i;
            continue;
        }
        out.append(text, copied, i - copied);
        out += decoded;
        i += consumed;
        copied = i;
    }
    out.append(text, copied);
}

}  // namespace md
