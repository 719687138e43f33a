#pragma once

// Bytes read as ASCII, whatever the locale: the classes, letter case and hex
// digits that addresses, HTML and configuration files are written in; and
// the lines of a text, to tell where in it something stands.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What HTML and addresses take for white space: space, tab, line feed, form
// feed and carriage return.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view text);

// The value of a hex digit in either case; -1 for any other byte.
constexpr int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether text starts with prefix, which is written in lower case, letters in
// text in either case.
constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i]) return false;
    return true;
}

// The text between double quotes, as messages name a value.
std::string inQuotes(std::string_view text);

// Where each line of a text starts, so that offsets can be told as lines.
struct LineIndex {
    std::vector<size_t> lineStarts;
};

LineIndex indexLines(std::string_view text);

// The line, counted from 1, that holds the byte at offset.
size_t lineOf(const LineIndex& lines, size_t offset);

// A hash of pieces told apart from one another: text pieces end with a NUL,
// hashes are appended whole, so that "ab"+"c" and "a"+"bc" hash apart.
struct HashedPieces {
    std::string pieces;
    void add(std::string_view piece) { pieces.append(piece).push_back('\0'); }
    void add(uint64_t hash) { pieces.append(reinterpret_cast<const char*>(&hash), sizeof hash); }
    uint64_t hash() const { return std::hash<std::string_view>{}(pieces); }
};
