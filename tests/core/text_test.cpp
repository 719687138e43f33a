/*
 * Checks that offsets map to lines counted from 1.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

TEST(Text, LinesOfOffsets) {
    const std::string_view text = "ab\n\ncd\n";
    const LineIndex lines = indexLines(text);
    const std::pair<size_t, size_t> cases[] = {{0, 1}, {2, 1}, {3, 2}, {4, 3}, {6, 3}, {7, 4}};
    for (const auto& [offset, line] : cases) EXPECT_EQ(lineOf(lines, offset), line) << offset;
}

}  // namespace
