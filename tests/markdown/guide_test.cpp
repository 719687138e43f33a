// Every example of the Markdown guide converts to exactly the HTML shown
// beside it, so the guide can never drift from the converter.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/convert.h"

namespace {

// Reads the guide from the source tree, pairs its Markdown and HTML blocks in one pass over the
// lines, then converts each Markdown body and compares the results. An empty `html` marks a pair
// still waiting for its block.
struct Example {
    std::string heading;
    std::string markdown;
    std::string html;
};

std::string readGuide() {
    std::ifstream file(SITRO_SOURCE_DIR "/docs/markdown.md", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Fenced blocks tagged "markdown" and the "html" block that follows each.
std::vector<Example> examples(const std::string& guide) {
    std::vector<Example> found;
    std::istringstream lines(guide);
    std::string line, heading, fence, language, body;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (inside) {
            // Only a line equal to the opening backticks closes a block, so one opened by
            // "````markdown" can hold "```" lines as content.
            if (line == fence) {
                inside = false;
                if (language == "markdown") found.push_back({heading, body, ""});
                // Just the first "html" block after an example is taken; a further one finds
                // `html` filled and is dropped.
                if (language == "html" && !found.empty() && found.back().html.empty()) found.back().html = body;
            } else {
                // `getline` strips the line feed, which the exact comparison needs back.
                body += line + "\n";
            }
        } else if (line.rfind("## ", 0) == 0) {
            heading = line.substr(3);
        } else if (line.rfind("```", 0) == 0) {
            size_t ticks = line.find_first_not_of('`');
            fence = line.substr(0, ticks);
            language = line.substr(ticks);
            body.clear();
            inside = true;
        }
    }
    return found;
}

}  // namespace

TEST(Guide, EveryExampleGivesTheHtmlShown) {
    std::vector<Example> all = examples(readGuide());
    // An unreadable guide yields an empty string, and without this check the loop would pass
    // having compared nothing.
    ASSERT_GE(all.size(), 10u) << "the guide's examples were not found";
    for (const Example& example : all) {
        SCOPED_TRACE(example.heading);
        EXPECT_FALSE(example.html.empty()) << "no html block after the example";
        EXPECT_EQ(md::convertMarkdown(example.markdown), example.html);
    }
}
