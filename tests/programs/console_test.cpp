// Status-line colour and the order in which status lines and failure records
// reach a terminal.

#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace site_test;

// A site whose thumbnail template is missing, so that its index page is not
// written, and whose one post is md.
void writeSite(const SiteDir& site, const std::string& thumbTemplate, const std::string& md) {
    site.writeInput("sitro.json", R"({"indexTemplate": "page.html", "postThumbTemplate": ")" + thumbTemplate +
                                      R"(", "posts": [{"thumb": "t.md", "md": ")" + md + R"("}]})");
    site.writeInput("page.html", "[sitro-content]");
    site.writeInput("t.md", "thumb");
    site.writeInput(md, "post");
}

TEST(Console, StatusLinesAreColouredOnlyOnATerminalWhoseTermIsNotDumb) {
    struct Case {
        const char* name;
        RunOptions options;
        bool coloured;
    };
    const Case cases[] = {
        {"terminal, TERM unset", {.term = {}, .path = {}, .terminal = true}, true},
        {"terminal, TERM=xterm", {.term = "xterm", .path = {}, .terminal = true}, true},
        {"terminal, TERM=dumb", {.term = "dumb", .path = {}, .terminal = true}, false},
        {"pipe, TERM=xterm", {.term = "xterm", .path = {}, .terminal = false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteDir site;
        writeSite(site, "gone\\n", "x.md");
        const RunResult result = site.run(c.options);
        // A text that already ends in a newline gets no second one.
        const std::string red = "sitro-input/gone\n", green = "public/x.html\n";
        if (c.coloured) {
            EXPECT_NE(result.out.find("\x1b[31m" + red + "\x1b[0m"), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("\x1b[32m" + green + "\x1b[0m"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("\n" + red), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("\n" + green), std::string::npos) << result.out;
        }
    }
}

TEST(Console, RecordsFollowAFailedReadsStatusLineAndPrecedeAFailedWrites) {
    SiteDir site;
    writeSite(site, "gone", "nodir/x.md");
    const std::string out = site.run({.term = "dumb", .path = {}, .terminal = true}).out;
    EXPECT_EQ(collapseRecords(out), banner +
                                        "{      page.html gone [{t.md nodir/x.md  }] []}\n"
                                        "sitro-input/gone\n"
                                        "[record] open sitro-input/gone: no such file or directory\n"
                                        "public/index.html\n"  // not written: no record of its own
                                        "[record] open public/nodir/x.html: no such file or directory\n"
                                        "public/nodir/x.html\n"
                                        "copying raw:\n");
}

}  // namespace
