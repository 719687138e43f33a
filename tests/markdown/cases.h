#pragma once

// A table of Markdown inputs and the exact fragments they must convert to.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "markdown/convert.h"

struct ConversionCase {
    std::string_view markdown;
    std::string_view html;
};

inline void expectConversions(std::initializer_list<ConversionCase> cases) {
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "markdown: " << testing::PrintToString(std::string(c.markdown)));
        EXPECT_EQ(md::convertMarkdown(c.markdown), c.html);
    }
}
