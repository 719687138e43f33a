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
// & < > " ' ` - . ( and the digits 1 to 9, with # $ % and = , which fill
// the gaps between them so that the set is five ranges of bytes.
constexpr std::array<bool, 256> kSmartTriggers = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view("&<>\"'`-.(123456789#$%=")) table[b] = true;
    return table;
}();

// The position of the first trigger at or after `from`, or text.size().
inline size_t findSmartTriggerScalar(std::string_view text, size_t from) {
    while (from < text.size() && !kSmartTriggers[static_cast<unsigned char>(text[from])]) ++from;
    return from;
}

#ifdef SITRO_SSE2_SEARCH
// The triggers among the sixteen bytes at `bytes`, one bit each.
inline unsigned smartTriggerMask(const char* bytes) {
    // Bytes in [low, high]: moved so that `low` is the lowest signed value,
    // one signed comparison.
    auto inRange = [](__m128i v, char low, char high) {
        __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(char(0x80 - low)));
        return _mm_cmplt_epi8(moved, _mm_set1_epi8(char(0x80 + high - low + 1)));
    };
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i hits = _mm_or_si128(inRange(v, '"', '('), inRange(v, '-', '.'));
    hits = _mm_or_si128(hits, _mm_or_si128(inRange(v, '1', '9'), inRange(v, '<', '>')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('`')));
    return unsigned(_mm_movemask_epi8(hits));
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
// The escaped bytes among the sixteen at `bytes`, one bit each.
inline unsigned escapedByteMask(const char* bytes) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    return unsigned(_mm_movemask_epi8(hits));
}
#endif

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

#ifdef SITRO_SSE2_SEARCH
// The stops one block of sixteen bytes showed, one bit each, kept for the
// searches after the first.
struct KeptBlock {
    size_t start = 0;
    size_t end = 0;
    unsigned mask = 0;

    // The first stop kept at or after `from`, or kNoPosition when the block
    // has none there; `from` then moves to the block's end if it lay inside.
    size_t stopFrom(size_t& from) const {
        if (from >= end) return kNoPosition;
        if (unsigned rest = mask & (~0u << (from - start))) return start + size_t(__builtin_ctz(rest));
        from = end;
        return kNoPosition;
    }
    // Keeps the block at `blockStart` with its stops, and returns the first.
    size_t keep(size_t blockStart, unsigned blockMask) {
        start = blockStart;
        end = blockStart + 16;
        mask = blockMask;
        return start + size_t(__builtin_ctz(mask));
    }
};
#endif

// The bytes of a set in one text, found one after another from left to
// right. A text is mostly searched stop after stop, a few bytes apart: each
// block of sixteen is judged once and what it showed is kept for the stops
// after the first, and the bytes after the last whole block are judged with
// the sixteen that end the text instead of one at a time.
#ifdef SITRO_SSE2_SEARCH
template <size_t (*scalar)(std::string_view, size_t), unsigned (*mask16)(const char*)>
#else
template <size_t (*scalar)(std::string_view, size_t)>
#endif
class ForwardSearch {
public:
    explicit ForwardSearch(std::string_view text) : text_(text) {}

    // The first position at or after `from` holding a byte of the set, or
    // the text's size. `from` never goes back from one call to the next.
    size_t next(size_t from) {
#ifdef SITRO_SSE2_SEARCH
        size_t size = text_.size();
        if (size >= 16) {
            if (size_t stop = kept_.stopFrom(from); stop != kNoPosition) return stop;
            for (; from + 16 <= size; from += 16) {
                if (unsigned mask = mask16(text_.data() + from)) return kept_.keep(from, mask);
            }
            if (from == size) return size;
            size_t last = size - 16;
            unsigned mask = mask16(text_.data() + last) & (~0u << (from - last));
            return mask == 0 ? size : kept_.keep(last, mask);
        }
#endif
        return scalar(text_, from);
    }

private:
#ifdef SITRO_SSE2_SEARCH
    KeptBlock kept_;
#endif
    std::string_view text_;
};

#ifdef SITRO_SSE2_SEARCH
using SmartTriggerSearch = ForwardSearch<findSmartTriggerScalar, smartTriggerMask>;
using EscapedByteSearch = ForwardSearch<findEscapedByteScalar, escapedByteMask>;
#else
using SmartTriggerSearch = ForwardSearch<findSmartTriggerScalar>;
using EscapedByteSearch = ForwardSearch<findEscapedByteScalar>;
#endif

}  // namespace md
