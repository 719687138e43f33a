// Which request targets reach which file of the output folder, and which
// Host headers the preview answers.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "serve/paths.h"

namespace {

// Each row pairs a request target and a site prefix with the path expected back, relative to the
// output folder. For "/a%20b.html?x=1#y" the query and fragment are dropped and %20 becomes a
// space, giving "a b.html". A target ending in a slash gets index.html added.
TEST(ServePaths, TargetsMapInsideTheFolderOrNowhere) {
    // An empty optional equals only another empty optional, so a refused row fails if
    // fileForTarget returns a path of any kind, even an empty string.
    const std::optional<std::string> refused;
    const struct {
        const char* target;
        const char* prefix;
        std::optional<std::string> file;
    } cases[] = {
        {"/", "", "index.html"},
        {"/index.html", "", "index.html"},
        {"/images/cover.png", "", "images/cover.png"},
        {"/images/", "", "images/index.html"},
        {"/a%20b.html?x=1#y", "", "a b.html"},
        {"/.well-known/x", "", ".well-known/x"},
        {"/blog/", "/blog", "index.html"},
        {"/blog/hello.html", "/blog", "hello.html"},
        // Outside the prefix, with or without a boundary.
        {"/hello.html", "/blog", refused},
        {"/blogx/hello.html", "/blog", refused},
        {"/blog", "/blog", refused},
        // Every spelling of a way up, and of a slash inside one segment.
        {"/../sitro-input/sitro.json", "", refused},
        {"/images/../../x", "", refused},
        {"/%2e%2e/x", "", refused},
        {"/%2E%2e%2fx", "", refused},
        {"/.%2e/x", "", refused},
        {"/images%2f..%2f..%2fx", "", refused},
        {"/..%5cx", "", refused},
        {"/blog/../x", "/blog", refused},
        {"/./index.html", "", refused},
        {"//etc/passwd", "", refused},
        {"/a//b", "", refused},
        {"/x%00.html", "", refused},
        {"/x%2", "", refused},
        {"/x%zz", "", refused},
        {"index.html", "", refused},
        {"http://127.0.0.1:8000/index.html", "", refused},
        {"", "", refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileForTarget(c.target, c.prefix), c.file) << c.target << " under '" << c.prefix << "'";
}

// Comparing the leading text alone is not enough: "/s/public2/index.html" starts with "/s/public"
// yet lies outside it. The folder counts as inside itself, a trailing slash on it changes nothing,
// and the root folder contains every absolute path.
TEST(ServePaths, InsideNeedsASeparatorBoundary) {
    const struct {
        const char* folder;
        const char* path;
        bool inside;
    } cases[] = {
        {"/s/public", "/s/public/index.html", true},
        {"/s/public", "/s/public", true},
        {"/s/public/", "/s/public/a/b", true},
        {"/s/public", "/s/public2/index.html", false},
        {"/s/public", "/s/publi", false},
        {"/s/public", "/s", false},
        {"/s/public", "/etc/passwd", false},
        {"/", "/etc/passwd", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isInside(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

TEST(ServePaths, OnlyThisServersOwnNamesAreAnswered) {
    const struct {
        const char* host;
        const char* bind;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8000", "127.0.0.1", true},
        {"localhost:8000", "127.0.0.1", true},
        {"LocalHost:8000", "127.0.0.1", true},
        {"[::1]:8000", "127.0.0.1", true},
        {"127.0.0.1:8001", "127.0.0.1", false},  // another port
        {"127.0.0.1", "127.0.0.1", false},       // no port
        {"evil.example:8000", "127.0.0.1", false},
        {"localhost.evil.example:8000", "127.0.0.1", false},
        {"127.0.0.1.nip.io:8000", "127.0.0.1", false},
        {"192.168.1.5:8000", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"127.0.0.1:8000:8000", "127.0.0.1", false},
        {"[::1:8000", "127.0.0.1", false},
        // Another address only when the server listens there.
        {"192.168.1.5:8000", "192.168.1.5", true},
        {"192.168.1.6:8000", "192.168.1.5", false},
        {"192.168.1.6:8000", "0.0.0.0", true},
        {"[fe80::1]:8000", "::", true},
        {"[fe80::1]:8000", "[fe80::1]", true},
        {"myhost.lan:8000", "0.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostAllowed(c.host, c.bind, 8000), c.allowed) << "Host: " << c.host << " bound to " << c.bind;
}

TEST(ServePaths, LoopbackAddresses) {
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "localhost"})
        EXPECT_TRUE(isLoopback(address)) << address;
    // The wildcard addresses listen on every interface, so they must not pass for loopback even
    // though loopback clients can reach them.
    for (const char* address : {"0.0.0.0", "::", "192.168.1.5", "example.com", ""})
        EXPECT_FALSE(isLoopback(address)) << address;
}

TEST(ServePaths, RequestHeads) {
    // The head comes without its closing blank line. The field name is in lower case and its value
    // has spaces on both sides, which must be trimmed. Connection lists both Keep-Alive and Close,
    // and Close wins, so keepAlive is false although HTTP/1.1 keeps connections open by default.
    const std::optional<ServeRequest> get = parseRequestHead(
        "GET /a%20b.html?x=1 HTTP/1.1\r\nhost:  127.0.0.1:8000 \r\nRange: bytes=0-1\r\nConnection: Keep-Alive, Close");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->method, "GET");
    EXPECT_EQ(get->target, "/a%20b.html?x=1");
    EXPECT_EQ(get->host, "127.0.0.1:8000");
    EXPECT_FALSE(get->hostRepeated);
    EXPECT_EQ(get->range, "bytes=0-1");
    EXPECT_FALSE(get->keepAlive);
    EXPECT_FALSE(get->hasBody);

    // With no Connection field the version decides: HTTP/1.1 stays open and HTTP/1.0 closes. A
    // Content-Length of 0 means no body, while Transfer-Encoding means one even without a length.
    // Lines may end in a bare line feed, and a second Host counts as repeated whatever its case.
    const struct {
        const char* head;
        bool keepAlive, hasBody, hostRepeated;
    } cases[] = {
        {"GET / HTTP/1.1\nHost: a:1\r\n\r\n", true, false, false},
        {"GET / HTTP/1.0\nHost: a:1", false, false, false},
        {"GET / HTTP/1.0\nHost: a:1\nConnection: keep-alive", true, false, false},
        {"POST / HTTP/1.1\nHost: a:1\nContent-Length: 5", true, true, false},
        {"POST / HTTP/1.1\nHost: a:1\nTransfer-Encoding: chunked", true, true, false},
        {"GET / HTTP/1.1\nHost: a:1\nContent-Length: 0", true, false, false},
        {"GET / HTTP/1.1\nHost: a:1\nHOST: b:2", true, false, true},
    };
    for (const auto& c : cases) {
        const std::optional<ServeRequest> r = parseRequestHead(c.head);
        // The checks below dereference r, so the test has to stop here when a head was not parsed.
        ASSERT_TRUE(r) << c.head;
        EXPECT_EQ(r->keepAlive, c.keepAlive) << c.head;
        EXPECT_EQ(r->hasBody, c.hasBody) << c.head;
        EXPECT_EQ(r->hostRepeated, c.hostRepeated) << c.head;
    }
    EXPECT_EQ(parseRequestHead("GET / HTTP/1.1\nRange: bytes=0-1\nRange: bytes=2-3")->range, "")
        << "two Range fields name no single part";

    // Each of these must give no request at all: an unsupported version, a carriage return inside
    // the request line, a doubled, leading or missing part, a field without a colon, a field name
    // that is empty or holds a space, and a folded continuation line.
    for (const char* refused : {"", "GET / HTTP/2", "GET /\r HTTP/1.1", "GET /a\rLocation: x HTTP/1.1",
                                "GET  / HTTP/1.1", "GET / HTTP/1.1 extra", " GET / HTTP/1.1", "GET HTTP/1.1",
                                "GET / HTTP/1.1\nHost a:1", "GET / HTTP/1.1\n: a", "GET / HTTP/1.1\nHo st: a:1",
                                "GET / HTTP/1.1\nHost: a:1\n folded"})
        EXPECT_FALSE(parseRequestHead(refused)) << refused;
}

}  // namespace
