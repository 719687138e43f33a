// Headings written with "#" marks, and the table that keeps heading ids
// unique within one conversion.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

bool isWrittenFormPrefix(const HeadingIds& ids, uint64_t hash) {
    return !ids.writtenFormPrefixes.empty() &&
           ids.writtenFormPrefixTable.find(hash, [&](uint32_t i) { return ids.writtenFormPrefixes[i] == hash; }) !=
               IndexTable::kNone;
}

// Records `name`, which is not in use yet.
uint32_t insertId(HeadingIds& ids, std::string_view name, uint64_t hash) {
    uint32_t id = ids.count;
    if ((id & ((1u << HeadingIds::kShift) - 1)) == 0)
        ids.entryChunks.push_back(std::make_unique<HeadingIds::Entry[]>(size_t(1) << HeadingIds::kShift));
    ids[id] = {storeName(ids, name), uint32_t(name.size())};
    ids[id].formsWritten = isWrittenFormPrefix(ids, hash);
    ++ids.count;
    ids.table.insert(hash, id);
    return id;
}

// A name as a numbered form would have it: a prefix, "-" and a number from 1
// up without leading zeros.
struct FormName {
    std::string_view prefix;
    uint32_t number = 0;
};

std::optional<FormName> asFormName(std::string_view name) {
    size_t dash = name.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view digits = name.substr(dash + 1);
    if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
    uint64_t number = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        number = number * 10 + uint64_t(ch - '0');
    }
    if (number > UINT32_MAX) return std::nullopt;
    return FormName{name.substr(0, dash), uint32_t(number)};
}

// The entry of `name` if the name is taken, else kNoId. A numbered form given
// out earlier is taken though it has no entry yet; it gets one now, since
// it is used again.
uint32_t takenId(HeadingIds& ids, std::string_view name, uint64_t hash) {
    uint32_t id = findId(ids, name, hash);
    if (id != kNoId || ids.count == 0) return id;
    std::optional<FormName> form = asFormName(name);
    if (!form) return kNoId;
    uint32_t prefix = findId(ids, form->prefix, idHash(form->prefix));
    if (prefix == kNoId || form->number > ids[prefix].counter) return kNoId;
    return insertId(ids, name, hash);
}

// Records an id written in the document that has the name of a numbered form
// of `form.prefix`, so that the prefix's entry, now or once made, looks its
// forms up before giving them out.
void noteWrittenForm(HeadingIds& ids, FormName form) {
    uint64_t hash = idHash(form.prefix);
    if (isWrittenFormPrefix(ids, hash)) return;
    ids.writtenFormPrefixTable.insert(hash, uint32_t(ids.writtenFormPrefixes.size()));
    ids.writtenFormPrefixes.push_back(hash);
    uint32_t prefix = findId(ids, form.prefix, hash);
    if (prefix != kNoId) ids[prefix].formsWritten = true;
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

}  // namespace

// A used id gives its next numbered form while that is free, counting up.
// Once that form is taken, it stays taken, since ids are never removed: the
// id is passed over for good, and this and every further use of it moves on
// to the id with "-1" appended. Each id is passed over at most once, so the
// walk costs no more than the ids written.
std::string_view uniqueHeadingId(Conversion& c, std::string_view id) {
    HeadingIds& ids = c.headingIds;
    uint64_t hash = idHash(id);
    uint32_t used = takenId(ids, id, hash);
    if (used == kNoId) {
        uint32_t entry = insertId(ids, id, hash);
        if (std::optional<FormName> form = asFormName(id)) noteWrittenForm(ids, *form);
        return nameOf(ids, entry);
    }
    for (;;) {
        uint32_t open = lastOpenForm(ids, used);
        uint32_t number = ids[open].counter + 1;
        // Only a written id can have the name of a form not given out yet.
        uint32_t taken = kNoId;
        if (ids[open].formsWritten) {
            std::string_view next = numberedForm(ids, open, number);
            taken = findId(ids, next, idHash(next));
        }
        if (taken == kNoId) {
            ++ids[open].counter;
            return keep(c, std::string(numberedForm(ids, open, number)));
        }
        // With the counter at 0 the next form is the "-1" form itself.
        uint32_t first = taken;
        if (ids[open].counter != 0) {
            std::string_view firstForm = numberedForm(ids, open, 1);
            uint64_t firstHash = idHash(firstForm);
            first = takenId(ids, firstForm, firstHash);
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
