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
// construct may start: a trigger byte, except a space not followed by a
// space or line feed and an h, m or f that begins no "ht", "ma", "fi" or
// "ft". The SSE2 form reads sixteen positions at a time and gives the same
// answer; the scalar one is always there for tests and other processors.
size_t nextCandidateScalar(const char* bytes, size_t size, size_t pos);
#ifdef SITRO_SSE2_SEARCH
size_t nextCandidateSse2(const char* bytes, size_t size, size_t pos);
#endif

// What a recognizer found at its trigger: the bytes it consumes (0 for no
// match) and at most one node, created detached; the loop attaches it after
// the text before the trigger.
struct Match {
    size_t consumed = 0;
    int node = kNone;
};

// A reference definition at the start of `text` (a paragraph line up to the
// end of the span being parsed into blocks): records it in the reference
// table and returns its length, or returns 0 when none starts there.
size_t parseReferenceDefinition(Conversion& c, std::string_view text);

// Recognizers of links and their relatives, at their trigger position `pos`.
Match matchLink(Conversion& c, std::string_view text, size_t pos);
Match matchImage(Conversion& c, std::string_view text, size_t pos);
Match matchCaretLink(Conversion& c, std::string_view text, size_t pos);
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
