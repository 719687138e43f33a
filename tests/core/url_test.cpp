/*
 * Checks the helpers for addresses: encoding and decoding percent escapes, judging a site's base
 * address, taking the path out of an address, and measuring its scheme. Each test is a table of
 * inputs with the exact result expected, apart from the base address faults, where only the start
 * of the message is compared.
 */
#include "core/url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, PathsArePercentEncodedWhereAnAddressNeedsIt) {
    // Bytes above ASCII are encoded one by one, so the two bytes of an accented letter give two
    // escapes. The case with a NUL passes its length, because a view made from the literal alone
    // would end before it.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain-name_1.2~", "plain-name_1.2~"},
        {"sub/page", "sub/page"},
        {"a#b", "a%23b"},
        {"a?b", "a%3Fb"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"it's(1)!$&*+,;=:@", "it's(1)!$&*+,;=:@"},
        {"<\"x\">\\^`{|}[]", "%3C%22x%22%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& [path, encoded] : cases) EXPECT_EQ(percentEncodedPath(path), encoded) << path;
}

// The port may be at most 65535, so 65536 is refused, as are an empty port and a name. The colons
// inside a bracketed host and the user part before "@" must not be taken for the start of a port.
TEST(Url, BaseAddressFaults) {
    for (std::string_view fine : {"https://example.com", "https://example.com/", "http://h:8080/blog",
                                  "http://h:65535/blog/", "ftp://h", "http://[::1]:8080", "http://u@h:1"})
        EXPECT_EQ(baseAddressFault(fine), std::nullopt) << fine;
    const std::pair<std::string_view, std::string_view> wrong[] = {
        {"", "is no absolute address"},
        {"example.com", "is no absolute address"},
        {"/blog", "is no absolute address"},
        {"://h", "is no absolute address"},
        {"mailto:me@h", "is no absolute address"},
        {"a/b://h", "is no absolute address"},
        {"https://", "names no host"},
        {"https:///blog", "names no host"},
        {"https://:80", "names no host"},
        {"https://ex.example/?q=1", "holds a query"},
        {"https://ex.example?q", "holds a query"},
        {"https://ex.example/#frag", "holds a fragment"},
        {"https://ex.example/my blog", "holds a blank"},
        {" https://ex.example", "holds a blank"},
        {"https://ex.example\t", "holds a blank"},
        {"https://ex.example:99999", "has the port \"99999\""},
        {"https://ex.example:65536/", "has the port \"65536\""},
        {"https://ex.example:http", "has the port \"http\""},
        {"https://ex.example:", "has the port \"\""},
        {"https://ex.example:123456", "has the port \"123456\""},
    };
    for (const auto& [address, fault] : wrong) {
        const std::optional<std::string> found = baseAddressFault(address);
        // Stops the test when no fault was found, since the next line reads the message.
        ASSERT_TRUE(found) << address;
        // Only the beginning is compared; the message may go on after it.
        EXPECT_TRUE(found->starts_with(fault)) << address << ": " << *found;
    }
}

// One trailing slash is dropped, so "/" gives an empty path and "/blog/" gives "/blog". A relative
// address also gives an empty path. A query is not cut off, and the slash before it then stays.
TEST(Url, AddressPathIsThePathOfAFullAddressOrAnAbsolutePath) {
    const struct {
        const char* address;
        const char* path;
    } cases[] = {
        {".", ""},
        {"", ""},
        {"/", ""},
        {"/blog", "/blog"},
        {"/blog/", "/blog"},
        {"/a/b", "/a/b"},
        {"blog", ""},
        {"./blog", ""},
        {"https://notes.example.com/blog", "/blog"},
        {"https://notes.example.com", ""},
        {"https://notes.example.com/blog/?q", "/blog/?q"},
    };
    for (const auto& c : cases) EXPECT_EQ(addressPath(c.address), c.path) << c.address;
}

// The length includes the colon, so "https:" counts 6, and 0 means that no scheme was found. A
// scheme starts with a letter and may go on with digits, "+", "-" and ".".
TEST(Url, SchemesEndAtTheirColon) {
    const std::pair<std::string_view, size_t> cases[] = {
        {"https://h", 6}, {"mailto:a@b", 7}, {"a+b-c.d:x", 8}, {"x:", 2},     {"", 0},
        {"1http://h", 0}, {"//h/p", 0},      {"/a:b", 0},      {"ht tp:", 0}, {"page.html", 0},
    };
    for (const auto& [text, length] : cases) EXPECT_EQ(schemeLength(text), length) << text;
}

TEST(Url, PercentDecodingRefusesOrKeepsAMalformedEscape) {
    const struct {
        std::string_view text;
        // What each mode gives for the same text; they differ only when an escape is malformed.
        std::optional<std::string> refused, kept;
    } cases[] = {
        {"a%20b%2Fc", "a b/c", "a b/c"},
        {"%e9%C3%a9", "\xE9\xC3\xA9", "\xE9\xC3\xA9"},
        {"%00", std::string(1, '\0'), std::string(1, '\0')},
        {"100%", std::nullopt, "100%"},
        {"%4", std::nullopt, "%4"},
        {"%G1x", std::nullopt, "%G1x"},
        {"%%41", std::nullopt, "%A"},
    };
    // Keep leaves the stray "%" and goes on right after it. In "%%41" the first "%" stays and
    // "%41" still becomes "A", giving "%A".
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecoded(c.text, BadEscape::Refuse), c.refused) << c.text;
        EXPECT_EQ(percentDecoded(c.text, BadEscape::Keep), c.kept) << c.text;
    }
}

}  // namespace
