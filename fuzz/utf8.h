#pragma once

// Whether bytes are well-formed UTF-8, as the Unicode library decoding them
// one character at a time judges it: shortest forms only, no surrogates,
// nothing past U+10FFFF, no sequence cut short.
#include <utf8proc.h>

#include <string_view>

inline bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        utf8proc_int32_t character;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &character);
        if (length <= 0) return false;
        i += static_cast<size_t>(length);
    }
    return true;
}
