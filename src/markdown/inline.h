#pragma once

// Inline parsing: the scanning loop over the text of a paragraph, heading,
// table cell or caption, and the constructs it recognises (emphasis, code
// spans, breaks, escapes, entities, raw HTML, links, images, autolinks).

#include <string_view>

#include "markdown/byte_search.h"
#include "markdown/tree.h"

namespace md {

// Parses `text` into inline nodes appended to `container`. Nested constructs
// call it again one level deeper; past the depth limit it adds nothing.
void parseInlines(Conversion& c, int container, std::string_view text);

// The first position at or after `pos` of `bytes` (of `size` bytes) where a
// construct may be found: a trigger byte, except a space not followed by a
// space or line feed. The SSE2 search below gives the same answers; this one
// is always there for tests and other processors.
size_t nextCandidateScalar(const char* bytes, size_t size, size_t pos);

#ifdef SITRO_SSE2_SEARCH
// The positions among the sixteen at `bytes` where a construct may start,
// one bit each, each judged with the byte after it: seventeen bytes are read.
inline unsigned candidateMask(const char* bytes) {
    auto is = [](__m128i x, char ch) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(ch)); };
    auto either = [](__m128i a, __m128i b) { return _mm_or_si128(a, b); };
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 1));
    // "[" "\" "^" "_" "`" lie in "[" to "`" with "]": moved to the lowest
    // signed values, the range is one comparison.
    __m128i fromBracket = _mm_add_epi8(v, _mm_set1_epi8(char(0x80 - '[')));
    __m128i stops = _mm_andnot_si128(is(v, ']'), _mm_cmplt_epi8(fromBracket, _mm_set1_epi8(char(0x80 + '`' - '[' + 1))));
    stops = either(stops, either(either(is(v, '!'), is(v, '&')), either(is(v, '*'), is(v, ':'))));
    stops = either(stops, either(is(v, '<'), is(v, '~')));
    stops = either(stops, _mm_and_si128(is(v, ' '), either(is(next, ' '), is(next, '\n'))));
    return unsigned(_mm_movemask_epi8(stops));
}
#endif

// The positions of one text where a construct may start, found one after
// another from left to right as nextCandidateScalar finds them. The parse
// stops at most of them only to find nothing there and goes on a byte
// later: each block of sixteen is judged once for all its stops (as
// ForwardSearch does), and the bytes after the last whole block with the
// block that ends one byte before the text does.
class CandidateSearch {
public:
    CandidateSearch(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // `from` never goes back from one call to the next.
    size_t next(size_t from) {
#ifdef SITRO_SSE2_SEARCH
        if (size_ >= 17) {
            if (size_t stop = kept_.stopFrom(from); stop != kNoPosition) return stop;
            for (; from + 17 <= size_; from += 16) {
                if (unsigned mask = candidateMask(bytes_ + from)) return kept_.keep(from, mask);
            }
            // The last byte has no byte after it and is judged alone.
            if (from + 1 < size_) {
                size_t last = size_ - 17;
                if (unsigned mask = candidateMask(bytes_ + last) & (~0u << (from - last))) return kept_.keep(last, mask);
                from = size_ - 1;
            }
        }
#endif
        return nextCandidateScalar(bytes_, size_, from);
    }

private:
#ifdef SITRO_SSE2_SEARCH
    KeptBlock kept_;
#endif
    const char* bytes_;
    size_t size_;
};

// What a recognizer found at its trigger: the bytes it consumes (0 for no
// match) and at most one node, created detached; the loop attaches it after
// the text before the trigger.
struct Match {
    size_t consumed = 0;
    int node = kNone;
    // How many bytes before the trigger the match starts, for a construct
    // found at a byte inside it.
    size_t before = 0;
};

// A reference definition at the start of `text` (a paragraph line up to the
// end of the span being parsed into blocks): records it in the reference
// table and returns its length, or returns 0 when none starts there.
size_t parseReferenceDefinition(Conversion& c, std::string_view text);

// Recognizers of links and their relatives, at their trigger position `pos`.
Match matchLink(Conversion& c, std::string_view text, size_t pos);
Match matchImage(Conversion& c, std::string_view text, size_t pos);
Match matchCaretLink(Conversion& c, std::string_view text, size_t pos);

// Where the bare address holding the ":" at `colon` starts: at the prefix
// that has this ":" ("http://", "https://", "ftp://", "file://" or
// "mailto:", letters in either case), or kNoPosition when none does. The
// ":" is the byte every prefix has and most words lack, so the scan looks
// for it and not for the prefixes' first letters.
size_t bareAddressStart(std::string_view text, size_t colon);
// The bare address, or the raw anchor around one, at such a start `pos`.
Match matchBareAddress(Conversion& c, std::string_view text, size_t pos);

// The angle-bracket autolink tests at the "<" at `pos`, whose tag name ends
// at `nameEnd` (followed there by an at sign or ":"). When they give no
// autolink, `tagSearchFrom` is where the raw tag's search for ">" starts, or
// npos when there can be no tag either.
struct AutolinkAttempt {
    Match match;
    size_t tagSearchFrom = 0;
};
AutolinkAttempt matchAngleAutolink(Conversion& c, std::string_view text, size_t pos, size_t nameEnd);

}  // namespace md
