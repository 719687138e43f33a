// The preview's replies, without a socket: what each request gets from an
// output folder on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "serve/respond.h"
#include "support.h"

namespace {

using serve_test::ScratchSite;
namespace fs = std::filesystem;

class Replies : public ::testing::Test {
  protected:
    void SetUp() override {
        site.write("public/index.html", "<html><body>index</body></html>\n");
        site.write("public/style.css", "p {}");
        site.write("public/images/cover.png", "PNG");
        site.write("public/images/index.html", "<p>images</p>");
        site.write("secret.txt", "outside");
        fs::create_symlink("../secret.txt", "public/out.txt");
        fs::create_symlink("style.css", "public/in.css");
        news.announce();
        news.announce();
    }

    Reply get(const std::string& target, const std::string& prefix = "") const {
        return respond({"GET", target, "127.0.0.1:8000"}, {"public", prefix, "127.0.0.1", 8000}, news);
    }

    ScratchSite site;
    BuildNews news{4};
};

TEST_F(Replies, FilesAreServedAsOnDiskAndOnlyHtmlGetsTheElement) {
    const Reply index = get("/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.contentType, "text/html");
    EXPECT_EQ(index.body, "<html><body>index" + reloadElement(2) + "</body></html>\n");
    EXPECT_EQ(get("/index.html").body, index.body);
    EXPECT_EQ(get("/images/").body, "<p>images</p>" + reloadElement(2));

    const Reply style = get("/style.css?v=3");
    EXPECT_EQ(style.status, 200);
    EXPECT_EQ(style.contentType, "text/css");
    EXPECT_EQ(style.body, "p {}");
    EXPECT_EQ(get("/images/cover.png").body, "PNG");
    EXPECT_EQ(get("/in.css").body, "p {}") << "a link that stays inside is followed";

    EXPECT_EQ(fs::file_size("public/index.html"), std::string("<html><body>index</body></html>\n").size())
        << "the file on disk never carries the element";
}

TEST_F(Replies, NothingOutsideTheFolderIsServed) {
    for (const char* target : {"/out.txt", "/../secret.txt", "/%2e%2e/secret.txt", "/%2e%2e%2fsecret.txt",
                               "/images/..%2f..%2fsecret.txt", "/missing.html", "/images/missing.png"})
        EXPECT_EQ(get(target).status, 404) << target;
}

TEST_F(Replies, FoldersAndThePrefixRedirect) {
    const Reply folder = get("/images");
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.location, "/images/");

    EXPECT_EQ(get("/blog/style.css", "/blog").body, "p {}");
    EXPECT_EQ(get("/style.css", "/blog").status, 404);
    for (const char* target : {"/", "/blog"}) {
        const Reply toPrefix = get(target, "/blog");
        EXPECT_EQ(toPrefix.status, 301) << target;
        EXPECT_EQ(toPrefix.location, "/blog/") << target;
    }
}

TEST_F(Replies, ScriptAndBuildNumberAreServedAtTheRoot) {
    const Reply script = get("/__sitro/reload.js", "/blog");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.contentType, "text/javascript");
    EXPECT_EQ(script.body, reloadScript());
    EXPECT_EQ(get("/__sitro/build").body, "2");
}

TEST_F(Replies, ForeignHostsAndOtherMethodsAreRefused) {
    const ServeSite served{"public", "", "127.0.0.1", 8000};
    EXPECT_FALSE(refusal({"GET", "/", "localhost:8000"}, served));
    EXPECT_FALSE(refusal({"HEAD", "/", "127.0.0.1:8000"}, served));
    EXPECT_EQ(refusal({"GET", "/", "attacker.example:8000"}, served)->status, 403);
    EXPECT_EQ(refusal({"GET", "/", std::nullopt}, served)->status, 403);
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get"})
        EXPECT_EQ(refusal({method, "/", "127.0.0.1:8000"}, served)->status, 405) << method;
}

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
