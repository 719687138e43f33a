/*
 * Checks splitting text at line feeds and joining pieces again; the two are not inverses, since a
 * final newline leaves an empty last piece that gains a newline of its own.
 */
#include <gtest/gtest.h>

#include "core/files.h"

namespace {

using Lines = std::vector<std::string>;

// Only the line feed is removed; a carriage return before it stays.
TEST(GetLines, SplitsAtEveryNewlineAndKeepsTheLastPiece) {
    const std::pair<std::string, Lines> cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a", ""}},
        {"\n\n", {"", "", ""}},
        {"one\r\ntwo\nthree", {"one\r", "two", "three"}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(getLines(text), lines) << text;
}

TEST(ConcatStringsWithJumps, EndsEveryPieceWithANewline) {
    EXPECT_EQ(concatStringsWithJumps({}), "");
    EXPECT_EQ(concatStringsWithJumps({""}), "\n");
    EXPECT_EQ(concatStringsWithJumps({"a", "", "b"}), "a\n\nb\n");
    EXPECT_EQ(concatStringsWithJumps(getLines("x\ny\n")), "x\ny\n\n");
}

}  // namespace
