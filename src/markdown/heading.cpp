// Headings written with "#" marks, and the table that keeps heading ids
// unique within one conversion.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "markdown/block.h"

namespace md {
namespace {

// Whether the byte at `pos` is escaped: preceded by an odd number of
// consecutive backslashes.
bool isEscaped(std::string_view text, size_t pos) {
    size_t backslashes = 0;
    while (backslashes < pos && text[pos - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

std::string_view withoutTrailingSpaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Closing hashes go first, then the spaces before them; hashes followed by
// spaces therefore stay.
std::string_view withoutClosingHashes(std::string_view text) {
    while (!text.empty() && text.back() == '#' && !isEscaped(text, text.size() - 1)) text.remove_suffix(1);
    return withoutTrailingSpaces(text);
}

constexpr uint32_t kNoId = IndexTable::kNone;

uint64_t idHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::string_view nameOf(const HeadingIds& ids, uint32_t id) {
    const HeadingIds::Entry& entry = ids[id];
    return {entry.name, entry.length};
}

uint32_t findId(const HeadingIds& ids, std::string_view name, uint64_t hash) {
    return ids.table.find(hash, [&](uint32_t id) { return nameOf(ids, id) == name; });
}

// A copy of `name` that stays where it is for the whole conversion.
const char* storeName(HeadingIds& ids, std::string_view name) {
    constexpr size_t kChunk = 64 * 1024;
    if (name.size() > kChunk / 4) {
        ids.chunks.push_back(std::make_unique<char[]>(name.size()));
        return static_cast<const char*>(std::memcpy(ids.chunks.back().get(), name.data(), name.size()));
    }
    if (ids.freeBytes < name.size()) {
        ids.chunks.push_back(std::make_unique<char[]>(kChunk));
        ids.free = ids.chunks.back().get();
        ids.freeBytes = kChunk;
    }
    char* stored = ids.free;
    if (!name.empty()) std::memcpy(stored, name.data(), name.size());
    ids.free += name.size();
    ids.freeBytes -= name.size();
    return stored;
}

// Records `name`, which is not in use yet.
uint32_t insertId(HeadingIds& ids, std::string_view name, uint64_t hash) {
    uint32_t id = ids.count;
    if ((id & ((1u << HeadingIds::kShift) - 1)) == 0)
        ids.entryChunks.push_back(std::make_unique<HeadingIds::Entry[]>(size_t(1) << HeadingIds::kShift));
    ids[id] = {storeName(ids, name), uint32_t(name.size())};
    ++ids.count;
    ids.table.insert(hash, id);
    return id;
}

// The name of entry `id` followed by "-" and `number`, in the table's scratch
// text, which the next call overwrites.
std::string_view numberedForm(HeadingIds& ids, uint32_t id, uint32_t number) {
    std::string& form = ids.scratch;
    form.assign(nameOf(ids, id));
    form += '-';
    char digits[10];
    char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    form.append(digits, end);
    return form;
}

// The first id along the "-1" forms that is not passed over; shortens the
// walk for the next use of any id on the way.
uint32_t lastOpenForm(HeadingIds& ids, uint32_t id) {
    uint32_t open = id;
    while (ids[open].skip != 0) open = ids[open].skip - 1;
    for (uint32_t step = id; ids[step].skip != 0 && ids[step].skip - 1 != open;) {
        uint32_t next = ids[step].skip - 1;
        ids[step].skip = open + 1;
        step = next;
    }
    return open;
}

HeadingIds::FormsAhead& formsAheadOf(HeadingIds& ids, uint32_t id) {
    return ids.formsAhead[id % ids.formsAhead.size()];
}

// The hash of the numbered form of entry `id` with `number`, worked out ahead
// where it was.
uint64_t formHash(HeadingIds& ids, uint32_t id, uint32_t number) {
    const HeadingIds::FormsAhead& ahead = formsAheadOf(ids, id);
    if (ahead.id == id + 1 && number - ahead.first < HeadingIds::kFormsAhead)
        return ahead.hashes[number % HeadingIds::kFormsAhead];
    return idHash(numberedForm(ids, id, number));
}

// Works out the next numbered forms of entry `id` after `given` and starts
// loading their slots. Once an id repeats, that is one form per id given
// out, and its slot has a few headings' time to arrive.
void lookAhead(HeadingIds& ids, uint32_t id, uint32_t given) {
    HeadingIds::FormsAhead& ahead = formsAheadOf(ids, id);
    uint32_t first = given + 1;
    uint32_t end = first + HeadingIds::kFormsAhead;
    bool overlaps = ahead.id == id + 1 && first - ahead.first < HeadingIds::kFormsAhead;
    uint32_t known = overlaps ? ahead.first + HeadingIds::kFormsAhead : first;
    ahead.id = id + 1;
    ahead.first = first;
    for (uint32_t number = known; number != end; ++number) {
        uint64_t hash = idHash(numberedForm(ids, id, number));
        ahead.hashes[number % HeadingIds::kFormsAhead] = hash;
        ids.table.prefetch(hash);
    }
}

}  // namespace

// A used id gives its next numbered form while that is free, counting up.
// Once that form is taken, it stays taken, since ids are never removed: the
// id is passed over for good, and this and every further use of it moves on
// to the id with "-1" appended. Each id is passed over at most once, so the
// walk costs no more than the ids written.
std::string_view uniqueHeadingId(Conversion& c, std::string_view id) {
    HeadingIds& ids = c.headingIds;
    uint64_t hash = idHash(id);
    uint32_t used = findId(ids, id, hash);
    if (used == kNoId) return nameOf(ids, insertId(ids, id, hash));
    for (;;) {
        uint32_t open = lastOpenForm(ids, used);
        uint32_t number = ids[open].counter + 1;
        uint64_t nextHash = formHash(ids, open, number);
        std::string_view next = numberedForm(ids, open, number);
        uint32_t taken = findId(ids, next, nextHash);
        if (taken == kNoId) {
            ++ids[open].counter;
            uint32_t inserted = insertId(ids, next, nextHash);
            lookAhead(ids, open, number);
            return nameOf(ids, inserted);
        }
        // With the counter at 0 the next form is the "-1" form itself.
        uint32_t first = taken;
        if (ids[open].counter != 0) {
            std::string_view firstForm = numberedForm(ids, open, 1);
            uint64_t firstHash = idHash(firstForm);
            first = findId(ids, firstForm, firstHash);
            if (first == kNoId) {
                first = insertId(ids, firstForm, firstHash);
                ids[open].skip = first + 1;
                return nameOf(ids, first);
            }
        }
        ids[open].skip = first + 1;
        used = first;
    }
}

size_t parseAtxHeading(Conversion& c, int container, std::string_view text) {
    size_t level = 0;
    while (text[level] == '#') ++level;
    size_t lineEnd = lineLength(text);
    size_t consumed = lineEnd;
    if (lineEnd > 0 && text[lineEnd - 1] == '\n') --lineEnd;
    size_t start = level;
    while (start < lineEnd && text[start] == ' ') ++start;
    std::string_view headingText = text.substr(start, lineEnd - start);

    std::string_view id;
    size_t idOpen = headingText.find("{#");
    size_t idClose = idOpen == std::string_view::npos ? idOpen : headingText.find('}', idOpen + 2);
    if (idClose != std::string_view::npos) {
        id = headingText.substr(idOpen + 2, idClose - idOpen - 2);
        // What follows the id is read as the start of a new block.
        consumed = start + idClose + 1;
        headingText = withoutTrailingSpaces(headingText.substr(0, idOpen));
    }
    // A pass that gathers definitions needs only where the heading ends.
    if (c.gatheringDefinitions) return consumed;
    headingText = withoutClosingHashes(headingText);
    if (headingText.empty()) return consumed;

    std::string_view uniqueId = id.empty() ? id : uniqueHeadingId(c, id);
    int heading = addNode(c, container, Kind::Heading);
    Node& node = c.nodes[heading];
    node.level = uint8_t(level);
    node.text = headingText;
    setAttributes(c, heading, uniqueId);
    return consumed;
}

}  // namespace md
