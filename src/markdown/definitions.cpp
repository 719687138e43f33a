#include "markdown/definitions.h"

#include <algorithm>
#include <array>

#include "markdown/block.h"
#include "markdown/text_index.h"

namespace md {
namespace {

// More possible labels than this before one "]:" are not listed, so that
// the list stays within a few times the input: a definition's own line has
// one "[" there.
constexpr int kLabelsPerLine = 2;

// The bytes that container prefixes are made of: the spaces and tabs of
// indentation, quote markers, list markers ("*", "+", "-", digits and ".")
// and the ":" of definitions.
constexpr std::array<bool, 256> kPrefixBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view(" \t>*+-.:0123456789")) table[b] = true;
    return table;
}();

// Whether a block may start at `open` once container prefixes are removed:
// only prefix bytes stand between it and the start of its line, the carriage
// return that ends a definition, or the "}" that ends a heading id.
bool mayStartBlock(std::string_view input, size_t open) {
    while (open > 0 && kPrefixBytes[static_cast<unsigned char>(input[open - 1])]) --open;
    return open == 0 || input[open - 1] == '\n' || input[open - 1] == '\r' || input[open - 1] == '}';
}

// A definition's label runs from a "[" to the first "]" after it, which a
// ":" follows, on one line. Block parsing removes prefixes only at line
// starts, so every definition, however deeply nested, is such a stretch of
// the input itself. Each "[" between the "]:" and the "]" or line break
// before it may open one, where a block may start.
void listLabels(LookAhead& ahead, std::string_view input) {
    for (size_t end = input.find("]:"); end != kNoPosition; end = input.find("]:", end + 1)) {
        int count = 0;
        for (size_t open = end; open-- > 0;) {
            char ch = input[open];
            if (ch == ']' || ch == '\n' || ch == '\r') break;
            if (ch != '[' || open + 1 == end || !mayStartBlock(input, open)) continue;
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
        if (input[ahead.known] == '\n') {
            ++ahead.known;
            continue;
        }
        ahead.known += parseBlock(ahead.pass, ahead.document, input.substr(ahead.known));
        dropWrittenBlocks(ahead.pass, ahead.document);
    }
}

}  // namespace md
