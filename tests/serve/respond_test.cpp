// The preview's replies, without a socket: what each request gets from an
// output folder on disk.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "serve/respond.h"
#include "support.h"

namespace {

using serve_test::ScratchSite;
namespace fs = std::filesystem;

// The default host matches the address and port the tests serve on, so only tests about hosts need
// to pass one. Passing std::nullopt makes a request that has no Host header.
ServeRequest request(std::string method, std::string target, std::optional<std::string> host = "127.0.0.1:8000") {
    ServeRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.host = std::move(host);
    return r;
}

// The bytes a reply sends, read back from its file where it has one.
std::string bodyOf(const Reply& reply) {
    if (!reply.file) return reply.body;
    const FileBody& body = *reply.file;
    // The length covers only the bytes taken from the file, not the inserted element. pread starts
    // at the given offset and leaves the file position alone, so the same reply can be read more
    // than once.
    std::string bytes(body.length, '\0');
    if (::pread(body.file.fd(), bytes.data(), bytes.size(), static_cast<off_t>(body.offset)) !=
        static_cast<ssize_t>(bytes.size()))
        return "(short read)";
    // insertAt counts from the start of the bytes read. For public/index.html it is 17, the length
    // of "<html><body>index", which puts the element just before the closing body tag.
    return bytes.insert(body.insertAt, body.insert);
}

class Replies : public ::testing::Test {
  protected:
    // The two announcements bring the build number to 2, and the tests below rely on that when
    // they expect reloadElement(2) or the number itself.
    void SetUp() override {
        site.write("public/index.html", "<html><body>index</body></html>\n");
        site.write("public/style.css", "p {}");
        site.write("public/images/cover.png", "PNG");
        site.write("public/images/index.html", "<p>images</p>");
        site.write("secret.txt", "outside");
        // A link's target is resolved from the folder that holds the link, so out.txt leads to
        // secret.txt beside public, while in.css leads to public/style.css.
        fs::create_symlink("../secret.txt", "public/out.txt");
        fs::create_symlink("style.css", "public/in.css");
        news.announce();
        news.announce();
    }

    // With no range given the request carries none, which differs from the empty range that one
    // test passes on purpose.
    Reply get(const std::string& target, const std::string& prefix = "",
              std::optional<std::string> range = std::nullopt) const {
        ServeRequest r = request("GET", target);
        r.range = std::move(range);
        return respond(r, {"public", prefix, "127.0.0.1", 8000}, news);
    }

    ScratchSite site;
    BuildNews news{4};
};

TEST_F(Replies, FilesAreServedAsOnDiskAndOnlyHtmlGetsTheElement) {
    const Reply index = get("/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.contentType, "text/html");
    EXPECT_EQ(bodyOf(index), "<html><body>index" + reloadElement(2) + "</body></html>\n");
    // The announced length has to count the inserted element, or a client would cut the page
    // short.
    EXPECT_EQ(index.contentLength(), bodyOf(index).size());
    EXPECT_EQ(bodyOf(get("/index.html")), bodyOf(index));
    EXPECT_EQ(bodyOf(get("/images/")), "<p>images</p>" + reloadElement(2));

    const Reply style = get("/style.css?v=3");
    EXPECT_EQ(style.status, 200);
    EXPECT_EQ(style.contentType, "text/css");
    EXPECT_EQ(bodyOf(style), "p {}");
    EXPECT_EQ(bodyOf(get("/images/cover.png")), "PNG");
    EXPECT_EQ(bodyOf(get("/in.css")), "p {}") << "a link that stays inside is followed";

    EXPECT_EQ(fs::file_size("public/index.html"), std::string("<html><body>index</body></html>\n").size())
        << "the file on disk never carries the element";
}

// A target that leads outside gets the same 404 and text as a file that does not exist, so the
// reply does not reveal whether secret.txt is there.
TEST_F(Replies, NothingOutsideTheFolderIsServed) {
    const char* const outside[] = {"/out.txt", "/../secret.txt", "/%2e%2e/secret.txt", "/%2e%2e%2fsecret.txt",
                                   "/images/..%2f..%2fsecret.txt", "/missing.html", "/images/missing.png"};
    for (const char* target : outside) {
        const Reply missing = get(target);
        EXPECT_EQ(missing.status, 404) << target;
        EXPECT_EQ(bodyOf(missing), "Not found\n") << target;
    }
    // The site's own page for a missing address, with the element, and
    // still with status 404.
    site.write("public/404.html", "<body>Lost?</body>");
    // The same targets run again now that the site has its own page, which must be picked up by
    // the next request although no build was announced in between.
    for (const char* target : outside) {
        const Reply missing = get(target);
        EXPECT_EQ(missing.status, 404) << target;
        EXPECT_EQ(missing.contentType, "text/html") << target;
        EXPECT_EQ(bodyOf(missing), "<body>Lost?" + reloadElement(2) + "</body>") << target;
    }
}

// Range ends are inclusive and the file has bytes 0 to 9, so "bytes=2-4" sends three bytes and
// "bytes=-2" sends the last two, 8 and 9. An end past the file is cut to 9, but a start past it is
// a 416. A backwards range or an unknown unit is ignored, not refused.
TEST_F(Replies, OneRangeIsHonouredAndAnyOtherGetsTheWholeFile) {
    site.write("public/data.bin", "0123456789");
    const struct {
        const char* range;
        int status;
        const char* body;
        const char* contentRange;
    } cases[] = {
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-2", 206, "89", "bytes 8-9/10"},
        {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {"bytes=10-", 416, "Range not satisfiable\n", "bytes */10"},
        // Many parts, overlapping ones above all, would make a reply many
        // times the file.
        {"bytes=0-,0-,0-", 200, "0123456789", ""},
        {"bytes=0-1,4-5", 200, "0123456789", ""},
        {"bytes=4-2", 200, "0123456789", ""},
        {"lines=1-2", 200, "0123456789", ""},
        {"", 200, "0123456789", ""},
    };
    for (const auto& c : cases) {
        // The empty row is also what parseRequestHead yields for a head with two Range fields, so
        // such a request gets the whole file.
        const Reply reply = get("/data.bin", "", c.range);
        EXPECT_EQ(reply.status, c.status) << c.range;
        EXPECT_EQ(bodyOf(reply), c.body) << c.range;
        EXPECT_EQ(reply.contentRange, c.contentRange) << c.range;
    }
    const Reply page = get("/index.html", "", "bytes=0-3");
    EXPECT_EQ(page.status, 200) << "a page, which carries the element, is always sent whole";
    EXPECT_EQ(bodyOf(page), bodyOf(get("/index.html")));
}

// The reply holds the old file open, and a rename only points the name at a new file. The length
// and insertion point worked out for the old page therefore still fit the bytes read after the
// save. Looking the path up again while sending would mix the two pages.
TEST_F(Replies, APageRenamedOverTheOneBeingSentChangesNothingInTheReply) {
    const Reply reply = get("/index.html");
    site.saveByRename("public/index.html", "<body>a new page, longer than the old one</body>");
    EXPECT_EQ(bodyOf(reply), "<html><body>index" + reloadElement(2) + "</body></html>\n");
}

// The added slash makes a page's relative links resolve inside the folder. Under a prefix, both
// "/" and "/blog" lead to "/blog/". fileForTarget refuses "/blog" under that prefix, so the
// redirect has to be decided apart from that mapping.
TEST_F(Replies, FoldersAndThePrefixRedirect) {
    const Reply folder = get("/images");
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.location, "/images/");

    EXPECT_EQ(bodyOf(get("/blog/style.css", "/blog")), "p {}");
    EXPECT_EQ(get("/style.css", "/blog").status, 404);
    for (const char* target : {"/", "/blog"}) {
        const Reply toPrefix = get(target, "/blog");
        EXPECT_EQ(toPrefix.status, 301) << target;
        EXPECT_EQ(toPrefix.location, "/blog/") << target;
    }
}

// The element's script address starts at the root whatever the prefix, so these addresses must
// answer there even when the site itself is under /blog.
TEST_F(Replies, ScriptAndBuildNumberAreServedAtTheRoot) {
    const Reply script = get("/__sitro/reload.js", "/blog");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.contentType, "text/javascript");
    EXPECT_EQ(bodyOf(script), reloadScript());
    EXPECT_EQ(bodyOf(get("/__sitro/build")), "2");
}

// refusal returns nothing for a request that may go on, and otherwise the reply to send. A foreign
// or absent host gets 403 and a method other than GET or HEAD gets 405. Method names are
// case-sensitive, so "get" is refused too.
TEST_F(Replies, ForeignHostsAndOtherMethodsAreRefused) {
    const ServeSite served{"public", "", "127.0.0.1", 8000};
    EXPECT_FALSE(refusal(request("GET", "/", "localhost:8000"), served));
    EXPECT_FALSE(refusal(request("HEAD", "/"), served));
    EXPECT_EQ(refusal(request("GET", "/", "attacker.example:8000"), served)->status, 403);
    EXPECT_EQ(refusal(request("GET", "/", std::nullopt), served)->status, 403);
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get"})
        EXPECT_EQ(refusal(request(method, "/"), served)->status, 405) << method;
    // The host itself is acceptable here, so the 400 comes from the repetition alone.
    ServeRequest twoHosts = request("GET", "/");
    twoHosts.hostRepeated = true;
    EXPECT_EQ(refusal(twoHosts, served)->status, 400);
}

// The extension is matched without regard to case and taken from the last path segment only, so
// the dot in "dir.d/file" does not count. A missing or unknown extension falls back to plain
// bytes.
TEST(ServeContentTypes, ByExtension) {
    const struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"a.html", "text/html"},
        {"A.HTML", "text/html"},
        {"s.css", "text/css"},
        {"x.js", "text/javascript"},
        {"p.png", "image/png"},
        {"p.jpeg", "image/jpeg"},
        {"i.svg", "image/svg+xml"},
        {"f.woff2", "font/woff2"},
        {"feed.xml", "application/xml"},
        {"README", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"x.unknown", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(contentType(c.file), c.type) << c.file;
}

}  // namespace

namespace {

// The last build's failures, one a line, for the box the script shows over
// the page; gone with the next build that has none.
TEST_F(Replies, TheLastBuildsFailuresAreServedUntilAGoodBuild) {
    EXPECT_EQ(bodyOf(get("/__sitro/failures")), "");
    // The second failure contains a line break, which must come out as a space so that each
    // failure stays on one line. The markup in it is sent unescaped, as the type is text/plain.
    news.announce({"open sitro-input/posts/a.md: no such file or directory", "odd\nname <b>: is a directory"});
    const Reply failed = get("/__sitro/failures?t=1");
    EXPECT_EQ(failed.contentType, "text/plain");
    EXPECT_EQ(bodyOf(failed),
              "open sitro-input/posts/a.md: no such file or directory\nodd name <b>: is a directory\n");
    // Announcing a build without failures replaces the earlier list instead of adding to it.
    news.announce();
    EXPECT_EQ(bodyOf(get("/__sitro/failures")), "");
}

}  // namespace
