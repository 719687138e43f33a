// Headings written with "#" marks, and the table that keeps heading ids
// unique within one conversion.

#include <algorithm>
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

constexpr uint32_t kNoId = UINT32_MAX;

uint64_t idHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::string_view nameOf(const HeadingIds& ids, uint32_t id) {
    const HeadingIds::Entry& entry = ids[id];
    return {entry.name, entry.length};
}

uint32_t findId(const HeadingIds& ids, std::string_view name) {
    if (ids.slots.empty()) return kNoId;
    uint64_t hash = idHash(name);
    size_t mask = ids.slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        uint32_t slot = ids.slots[i];
        if (slot == 0) return kNoId;
        if (nameOf(ids, slot - 1) == name) return slot - 1;
    }
}

void placeSlot(std::vector<uint32_t>& slots, uint64_t hash, uint32_t id) {
    size_t mask = slots.size() - 1;
    size_t i = size_t(hash) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = id + 1;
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

// Records `name`, which is not in use yet; the table is kept at most half full.
uint32_t insertId(HeadingIds& ids, std::string_view name) {
    if ((size_t(ids.count) + 1) * 2 > ids.slots.size()) {
        ids.slots.assign(std::max<size_t>(64, ids.slots.size() * 2), 0);
        for (uint32_t id = 0; id < ids.count; ++id) placeSlot(ids.slots, idHash(nameOf(ids, id)), id);
    }
    uint32_t id = ids.count;
    if ((id & ((1u << HeadingIds::kShift) - 1)) == 0)
        ids.entryChunks.push_back(std::make_unique<HeadingIds::Entry[]>(size_t(1) << HeadingIds::kShift));
    ids[id] = {storeName(ids, name), uint32_t(name.size())};
    ++ids.count;
    placeSlot(ids.slots, idHash(name), id);
    return id;
}

std::string numberedForm(std::string_view name, unsigned number) {
    std::string form(name);
    form += '-';
    form += std::to_string(number);
    return form;
}

// Once the id's next numbered form is in use, every further use of the id
// passes on to the id with "-1" appended, which is then in use as well.
// Such an id stays passed over for good, since ids are never removed.
void passOverIfNextFormTaken(HeadingIds& ids, uint32_t id) {
    const HeadingIds::Entry& entry = ids[id];
    if (entry.skip != 0 || findId(ids, numberedForm(nameOf(ids, id), entry.counter + 1)) == kNoId) return;
    uint32_t first = findId(ids, std::string(nameOf(ids, id)) + "-1");
    ids[id].skip = first == kNoId ? 0 : first + 1;
}

uint32_t addId(HeadingIds& ids, std::string_view name) {
    uint32_t id = findId(ids, name);
    if (id == kNoId) id = insertId(ids, name);
    passOverIfNextFormTaken(ids, id);
    // The new id may be the next numbered form of the id before its last "-".
    std::string_view stored = nameOf(ids, id);
    size_t dash = stored.rfind('-');
    if (dash != std::string_view::npos) {
        uint32_t base = findId(ids, stored.substr(0, dash));
        if (base != kNoId) passOverIfNextFormTaken(ids, base);
    }
    return id;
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

}  // namespace

std::string_view uniqueHeadingId(Conversion& c, std::string_view id) {
    HeadingIds& ids = c.headingIds;
    uint32_t used = findId(ids, id);
    if (used == kNoId) return nameOf(ids, addId(ids, id));
    uint32_t open = lastOpenForm(ids, used);
    unsigned number = ++ids[open].counter;
    return nameOf(ids, addId(ids, numberedForm(nameOf(ids, open), number)));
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
