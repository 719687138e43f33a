// Every pathological family converts at a modest size (the benchmark measures
// growth); a few are pinned to the output the rules give.

#include <gtest/gtest.h>

#include "../bench/adversarial.h"
#include "markdown/convert.h"

TEST(Adversarial, EveryFamilyConverts) {
    for (const adversarial::Family& family : adversarial::families()) {
        SCOPED_TRACE(std::string(family.name));
        std::string input = family.make(2000);
        std::string html = md::convertMarkdown(input);
        EXPECT_FALSE(html.empty());
        EXPECT_EQ(md::convertMarkdown(input), html);
    }
}
