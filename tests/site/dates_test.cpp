#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "site/dates.h"

namespace {

// The tools that add, remove and rename posts change only the lines of the
// post they handle: comments, blanks and line ends stay as the writer left them.
TEST(DatesFile, LinesOfOnePostChangeAndNothingElse) {
    const std::string text = "# dates\r\n2026-01-01\ta.md\r\n\n2026-01-02  b.md\n  2026-01-03 a.md";
    const struct {
        const char* name;
        std::string result, expected;
    } cases[] = {
        {"renamed", datesRenamed(text, "a.md", "n.md"),
         "# dates\r\n2026-01-01\tn.md\r\n\n2026-01-02  b.md\n  2026-01-03 n.md"},
        {"removed", datesRenamed(text, "a.md", std::nullopt), "# dates\r\n\n2026-01-02  b.md\n"},
        {"a name that is only a prefix", datesRenamed(text, "a", std::nullopt), text},
        {"dated anew", datesWithLine(text, "2026-12-20", "b.md"),
         "# dates\r\n2026-01-01\ta.md\r\n\n  2026-01-03 a.md\n2026-12-20 b.md\n"},
        {"the first line", datesWithLine("", "2026-12-20", "b.md"), "2026-12-20 b.md\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

}  // namespace
