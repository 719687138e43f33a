/*
 * Picks the sequence length from the lead byte, then checks the bytes after it, the second against
 * a range that depends on the lead.
 */
#include "core/utf8.h"

size_t utf8SequenceLength(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const auto continues = [&](size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return k < text.size() && at(k) >= low && at(k) <= high;
    };
    // Not bounds-checked: i must be below text.size().
    const unsigned char lead = at(i);
    if (lead < 0x80) return 1;
    // C0 and C1 could only encode values below 0x80, overlong.
    if (lead >= 0xC2 && lead <= 0xDF) return continues(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms and no surrogates.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return continues(i + 1, low, high) && continues(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong forms and nothing beyond U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        // F4 90 80 80 would be U+110000: 0x90 exceeds 0x8F, giving 0.
        return continues(i + 1, low, high) && continues(i + 2) && continues(i + 3) ? 4 : 0;
    }
    return 0;
}
