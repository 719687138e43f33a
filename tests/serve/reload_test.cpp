// Where the reload element goes, and the build news that open pages wait on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "serve/reload.h"

namespace {

// The page text with the element put where elementOffset says.
std::string withElement(const std::string& html, const std::string& element, size_t window) {
    FILE* file = std::tmpfile();
    std::fwrite(html.data(), 1, html.size(), file);
    std::fflush(file);
    const uint64_t at = elementOffset(fileno(file), html.size(), window);
    std::fclose(file);
    return html.substr(0, at) + element + html.substr(at);
}

TEST(ServeReload, ElementGoesBeforeTheLastBodyEndOrAtTheEnd) {
    const std::string e = "<script src=\"/__sitro/reload.js\" data-build=\"7\"></script>";
    ASSERT_EQ(reloadElement(7), e);
    const std::string longTail(100, 'x');
    const struct {
        std::string html, expected;
    } cases[] = {
        {"<html><body><p>x</p></body></html>\n", "<html><body><p>x</p>" + e + "</body></html>\n"},
        {"<BODY>x</BODY>", "<BODY>x" + e + "</BODY>"},
        // A post that shows the tag as text has it escaped; a raw one before
        // the real end is passed over.
        {"<body><pre></body></pre></body>\n", "<body><pre></body></pre>" + e + "</body>\n"},
        {"<p>no body end</p>\n", "<p>no body end</p>\n" + e},
        {"</body>" + longTail, e + "</body>" + longTail},
        {"\n", "\n" + e},
        {"", e},
        {"</body", "</body" + e},
    };
    // Small windows put the tag across the seams between them.
    for (const size_t window : {size_t(1), size_t(14), size_t(17), size_t(64 * 1024)})
        for (const auto& c : cases) EXPECT_EQ(withElement(c.html, e, window), c.expected) << c.html << " " << window;
}

TEST(ServeReload, WaitersWakeOnEachBuildAndOnStop) {
    BuildNews news(2);
    EXPECT_EQ(news.current(), 0u);
    news.announce();
    // Differs already: no wait at all.
    EXPECT_EQ(news.waitForNews(0, std::chrono::hours(1)), 1u);
    // Nothing new: the timeout ends the wait.
    EXPECT_EQ(news.waitForNews(1, std::chrono::milliseconds(0)), 1u);

    std::thread builder([&] { news.announce(); });
    EXPECT_EQ(news.waitForNews(1, std::chrono::hours(1)), 2u);
    builder.join();

    std::thread stopper([&] { news.stop(); });
    EXPECT_EQ(news.waitForNews(2, std::chrono::hours(1)), 2u);
    stopper.join();
    EXPECT_TRUE(news.stopping());
}

TEST(ServeReload, StreamsAreCapped) {
    BuildNews news(2);
    EXPECT_TRUE(news.openStream());
    EXPECT_TRUE(news.openStream());
    EXPECT_FALSE(news.openStream());
    news.closeStream();
    EXPECT_TRUE(news.openStream());
    news.stop();
    news.closeStream();
    EXPECT_FALSE(news.openStream()) << "no stream opens once the server stops";
}

}  // namespace
