#pragma once

// Reference definitions that come after their use. Blocks are written as
// soon as they are parsed, so a link may meet its label before the
// definition's block is reached. A quick scan lists every label that a
// definition may have and where it could stand, from the first lookup on;
// only a lookup of such a label makes a second, lighter pass parse the
// blocks ahead, and only as far as that label's last possible definition.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/tree.h"

namespace md {

struct LookAhead {
    // Parses the blocks ahead for their definitions only, recording them in
    // the conversion being written.
    Conversion pass;
    int document = kNone;
    // Every block that starts before this offset has been parsed, by the
    // conversion or by this pass, and its definitions are recorded.
    size_t known = 0;
    // Whether the labels ahead of the first lookup are listed.
    bool listed = false;
    // The hash of each label a definition may have and the last offset at
    // which one may stand, by hash.
    std::vector<std::pair<uint64_t, size_t>> labels;
    // Lines that would list too many labels stand for every label: offsets
    // below this one are to be parsed before any lookup.
    size_t anyLabelUntil = 0;
    // The "]:" of every line that lists a label, ascending, and the first of
    // them not yet behind `known`.
    std::vector<size_t> candidates;
    size_t nextCandidate = 0;
    // Where the last look for blocks to pass over stopped: stretches are
    // looked at once, so the look costs a pass over the input at most.
    size_t lookedUntil = 0;
};

// Makes `ahead` serve `c`, for an input that may hold definitions.
void startLookAhead(LookAhead& ahead, Conversion& c, std::string_view input);

// Makes sure that every definition of the label with this hash is recorded.
// Ends the look-ahead (`c.lookAhead` is then null) when none can be ahead.
void settleDefinitions(Conversion& c, uint64_t hash);

}  // namespace md
