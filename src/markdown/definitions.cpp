#include "markdown/definitions.h"

#include <algorithm>

#include "markdown/block.h"
#include "markdown/text_index.h"

namespace md {
namespace {

// More possible labels than this before one "]:" are not listed, so that
// the list stays within a few times the input: a definition's own line has
// one "[" there.
constexpr int kLabelsPerLine = 2;

// A definition's label runs from a "[" to the first "]" after it, which a
// ":" follows, on one line. Block parsing removes prefixes only at line
// starts, so every definition, however deeply nested, is such a stretch of
// the input itself. Each "[" between the "]:" and the "]" or line break
// before it may open one.
void listLabels(LookAhead& ahead, std::string_view input) {
    for (size_t end = input.find("]:"); end != kNoPosition; end = input.find("]:", end + 1)) {
        int count = 0;
        for (size_t open = end; open-- > 0;) {
            char ch = input[open];
            if (ch == ']' || ch == '\n' || ch == '\r') break;
            if (ch != '[' || open + 1 == end) continue;
            if (++count > kLabelsPerLine) {
                ahead.anyLabelUntil = end + 1;
                break;
            }
            ahead.labels.emplace_back(labelHash(lowerCaseLabel(input.substr(open + 1, end - open - 1))), end);
        }
    }
    auto& labels = ahead.labels;
    std::sort(labels.begin(), labels.end());
    // The last offset of each hash stays.
    auto sameHash = [](const auto& a, const auto& b) { return a.first == b.first; };
    std::reverse(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end(), sameHash), labels.end());
    std::reverse(labels.begin(), labels.end());
}

}  // namespace

bool startLookAhead(LookAhead& ahead, Conversion& c, std::string_view input) {
    listLabels(ahead, input);
    if (ahead.labels.empty() && ahead.anyLabelUntil == 0) return false;
    Conversion& pass = ahead.pass;
    pass.input = input;
    pass.gatheringDefinitions = true;
    pass.definitionsOwner = &c;
    ahead.document = newNode(pass, Kind::Document);
    enterSpan(pass, input);
    c.lookAhead = &ahead;
    return true;
}

void settleDefinitions(Conversion& c, uint64_t hash) {
    LookAhead& ahead = *c.lookAhead;
    size_t until = ahead.anyLabelUntil;
    auto it = std::lower_bound(ahead.labels.begin(), ahead.labels.end(), std::pair<uint64_t, size_t>(hash, 0));
    if (it != ahead.labels.end() && it->first == hash) until = std::max(until, it->second + 1);
    std::string_view input = ahead.pass.input;
    while (ahead.known < until && ahead.known < input.size()) {
        ahead.known += parseBlock(ahead.pass, ahead.document, input.substr(ahead.known));
        dropWrittenBlocks(ahead.pass, ahead.document);
    }
}

}  // namespace md
