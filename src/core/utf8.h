#pragma once

#include <cstddef>
#include <string_view>

// The length (1 to 4) of the UTF-8 sequence that starts at text[i], or 0 when
// the bytes there are none: a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate or a value beyond U+10FFFF.
size_t utf8SequenceLength(std::string_view text, size_t i);
