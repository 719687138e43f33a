#pragma once

// The byte classes of the dialect, in one place: every construct that asks
// "is this white space", "is this punctuation" asks it the same way.

#include <cstddef>
#include <string_view>

namespace md {

// "No position": a search that found nothing.
constexpr size_t kNoPosition = std::string_view::npos;

inline bool isSpaceOrTab(char ch) { return ch == ' ' || ch == '\t'; }

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool isWhitespace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

inline bool isAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
inline bool isAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }
inline bool isAsciiAlnum(char ch) { return isAsciiLetter(ch) || isAsciiDigit(ch); }
inline bool isHexDigit(char ch) { return isAsciiDigit(ch) || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f'); }

// The printable ASCII bytes that are neither letters nor digits.
inline bool isAsciiPunctuation(char ch) {
    return (ch >= '!' && ch <= '/') || (ch >= ':' && ch <= '@') || (ch >= '[' && ch <= '`') || (ch >= '{' && ch <= '~');
}

// The bytes HTML escaping rewrites: & < > and the double quote.
inline bool isEscapedByte(char ch) { return ch == '&' || ch == '<' || ch == '>' || ch == '"'; }

}  // namespace md
