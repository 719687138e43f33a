// The preview run in this process: it refuses to start where it cannot, and
// otherwise builds, serves and stops when told to.

#include "serve/preview.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support.h"

namespace {

using serve_test::ScratchSite;
namespace fs = std::filesystem;

// A loopback socket bound to a port the system chose; -1 when there is none.
int boundSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

// The whole answer to one GET request on the loopback port.
std::string get(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        (void)!::write(fd, request.data(), request.size());
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

TEST(Preview, RefusesToStartWithoutAConfigurationOrAPort) {
    ScratchSite site;
    PreviewControl nothingHere;
    const MaybeError missing = runPreview({}, nothingHere);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message,
              "there is no sitro-input/sitro.json here: run sitro-serve in the folder that holds sitro-input/ "
              "(sitro-init makes one)");
    nothingHere.stop();  // returns at once: the preview has ended

    site.write("sitro-input/sitro.json", "{}");
    int port = 0;
    const int taken = boundSocket(port);
    ASSERT_GE(taken, 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    PreviewControl portTaken;
    const MaybeError busy = runPreview({.port = port}, portTaken);
    ::close(taken);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->message, "cannot listen on http://127.0.0.1:" + std::to_string(port) + "/: address already in use");
    EXPECT_FALSE(fs::exists("public/index.html"));
}

// The bundled example copied here, and a port that the system chose, free
// again for the preview to take (0 when there is none).
int exampleSite() {
    fs::copy(fs::path(SITRO_SOURCE_DIR) / "example/sitro-input", "sitro-input", fs::copy_options::recursive);
    int port = 0;
    const int chosen = boundSocket(port);
    if (chosen < 0) return 0;
    ::close(chosen);
    return port;
}

TEST(Preview, BuildsServesAndStopsWhenTold) {
    ScratchSite site;
    const int port = exampleSite();
    ASSERT_NE(port, 0);

    PreviewControl control;
    MaybeError result = Error{"still running"};
    std::thread preview([&] { result = runPreview({.port = port}, control); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string reply;
    while (std::chrono::steady_clock::now() < deadline) {
        if (control.port() != 0 && fs::exists("public/welcome.html")) reply = get(port, "/welcome.html");
        if (reply.starts_with("HTTP/1.1 200")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    control.stop();
    preview.join();
    EXPECT_EQ(control.port(), port);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 200);
    EXPECT_NE(reply.find("<h1"), std::string::npos);
    EXPECT_EQ(result, std::nullopt);
}

std::string body(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

std::string read(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Waits until the preview has announced a build after build number after;
// the number it announced.
uint64_t buildAfter(int port, uint64_t after) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::string number = body(get(port, "/__sitro/build"));
        const uint64_t current = number.empty() ? 0 : std::stoull(number);
        if (current > after || std::chrono::steady_clock::now() > deadline) return current;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The feed and the sitemap served are the bytes sitro-feed writes from the
// same inputs, made again after a post's title changes and after the dates
// file does.
// public/'s own copies, which sitro-feed leaves stale here, are not served;
// when the feed cannot be made, the last one made is.
TEST(Preview, ServesTheFeedAndSitemapThatSitroFeedWrites) {
    ScratchSite site;
    const int port = exampleSite();
    ASSERT_NE(port, 0);
    PreviewControl control;
    std::thread preview([&] { (void)runPreview({.port = port}, control); });
    while (control.port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    uint64_t build = buildAfter(port, 0);

    struct Documents {
        std::string feed, sitemap;
    };
    const auto served = [port] { return Documents{body(get(port, "/feed.xml")), body(get(port, "/sitemap.xml"))}; };
    const auto written = [] {
        EXPECT_EQ(std::system(SITRO_FEED_EXE " >/dev/null"), 0);
        return Documents{read("public/feed.xml"), read("public/sitemap.xml")};
    };

    const Documents first = served();
    const Documents firstWritten = written();
    EXPECT_EQ(first.feed, firstWritten.feed);
    EXPECT_EQ(first.sitemap, firstWritten.sitemap);
    EXPECT_NE(first.feed.find("<title>Spring reading list</title>"), std::string::npos) << first.feed;

    const std::string post = read("sitro-input/posts/reading-list.md");
    site.saveByRename("sitro-input/posts/reading-list.md", "# Autumn reading list\n" + post.substr(post.find('\n') + 1));
    build = buildAfter(port, build);
    const std::string retitled = served().feed;
    EXPECT_NE(retitled.find("<title>Autumn reading list</title>"), std::string::npos) << retitled;
    EXPECT_EQ(retitled, written().feed);
    // The dates file is no input of the build: the feed goes by it as it stands.
    site.write("sitro-input/sitro.dates", "2026-03-04 reading-list.md\n");
    const Documents edited = served();
    EXPECT_NE(edited.feed.find("<pubDate>Wed, 04 Mar 2026 00:00:00 +0000</pubDate>"), std::string::npos);
    EXPECT_EQ(edited.feed, written().feed);

    site.write("sitro-input/sitro.json", "{");
    buildAfter(port, build);
    EXPECT_EQ(served().feed, edited.feed);

    control.stop();
    preview.join();
}

}  // namespace
