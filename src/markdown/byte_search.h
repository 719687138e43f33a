#pragma once

// Finding the next byte of a small set, many bytes at a time where the
// processor allows it. SSE2 is part of every x86-64 processor, so it needs no
// run-time check; every other target, and a build with
// -DSITRO_SCALAR_SEARCH=ON, takes the portable byte-by-byte path, which is
// always compiled so that tests can hold the two against each other.

#include <array>
#include <cstddef>
#include <string_view>

#include "markdown/bytes.h"

#if defined(__SSE2__) && !defined(SITRO_SCALAR_SEARCH)
#define SITRO_SSE2_SEARCH 1
#include <emmintrin.h>
#endif

namespace md {

// The bytes that smart punctuation or HTML escaping may rewrite:
// & < > " ' ` - . ( and the digits 1 to 9.
constexpr std::array<bool, 256> kSmartTriggers = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view("&<>\"'`-.(123456789")) table[b] = true;
    return table;
}();

// The position of the first trigger at or after `from`, or text.size().
inline size_t findSmartTriggerScalar(std::string_view text, size_t from) {
    while (from < text.size() && !kSmartTriggers[static_cast<unsigned char>(text[from])]) ++from;
    return from;
}

#ifdef SITRO_SSE2_SEARCH
inline size_t findSmartTriggerSse2(std::string_view text, size_t from) {
    // Bytes in [low, low + span]: one wrapping subtraction, then an unsigned
    // comparison made of a minimum and an equality.
    auto inRange = [](__m128i v, char low, char span) {
        __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)), shifted);
    };
    while (from + 16 <= text.size()) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        __m128i hits = _mm_or_si128(inRange(v, '&', 2), inRange(v, '-', 1));  // & ' (   - .
        hits = _mm_or_si128(hits, inRange(v, '1', 8));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('`')));
        if (int mask = _mm_movemask_epi8(hits)) return from + size_t(__builtin_ctz(unsigned(mask)));
        from += 16;
    }
    return findSmartTriggerScalar(text, from);
}
#endif

// The position of the first line feed, or text.size(). Most lines are
// short: sixteen bytes at a time in place, with no call.
inline size_t findLineFeed(std::string_view text) {
    size_t i = 0;
#ifdef SITRO_SSE2_SEARCH
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (; i + 16 <= text.size(); i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        if (int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed))) return i + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    while (i < text.size() && text[i] != '\n') ++i;
    return i;
}

// The position of the first of them at or after `from`, or text.size().
inline size_t findEscapedByteScalar(std::string_view text, size_t from) {
    while (from < text.size() && !isEscapedByte(text[from])) ++from;
    return from;
}

#ifdef SITRO_SSE2_SEARCH
inline size_t findEscapedByteSse2(std::string_view text, size_t from) {
    while (from + 16 <= text.size()) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
        if (int mask = _mm_movemask_epi8(hits)) return from + size_t(__builtin_ctz(unsigned(mask)));
        from += 16;
    }
    return findEscapedByteScalar(text, from);
}
#endif

inline size_t findEscapedByte(std::string_view text, size_t from) {
#ifdef SITRO_SSE2_SEARCH
    return findEscapedByteSse2(text, from);
#else
    return findEscapedByteScalar(text, from);
#endif
}

// The position of the first byte `a` or `b` at or after `from`, or
// text.size().
template <char a, char b>
inline size_t findEitherByte(std::string_view text, size_t from) {
#ifdef SITRO_SSE2_SEARCH
    for (; from + 16 <= text.size(); from += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)));
        if (int mask = _mm_movemask_epi8(hits)) return from + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    while (from < text.size() && text[from] != a && text[from] != b) ++from;
    return from;
}

// The first fence byte, "`" or "~". Prose holds few of them.
inline size_t findFenceByte(std::string_view text, size_t from) { return findEitherByte<'`', '~'>(text, from); }

inline size_t findSmartTrigger(std::string_view text, size_t from) {
#ifdef SITRO_SSE2_SEARCH
    return findSmartTriggerSse2(text, from);
#else
    return findSmartTriggerScalar(text, from);
#endif
}

}  // namespace md
