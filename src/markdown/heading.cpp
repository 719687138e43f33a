// Headings written with "#" marks, and the table that keeps heading ids
// unique within one conversion.

#include <string>

#include "markdown/block.h"

namespace md {
namespace {

using IdTable = std::unordered_map<std::string, HeadingId>;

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

HeadingId* findId(IdTable& ids, const std::string& name) {
    auto it = ids.find(name);
    return it == ids.end() ? nullptr : &it->second;
}

std::string numberedForm(const std::string& name, unsigned number) { return name + "-" + std::to_string(number); }

// Once the id's next numbered form is in use, every further use of the id
// passes on to the id with "-1" appended, which is then in use as well.
// Such an id stays passed over for good, since ids are never removed.
void passOverIfNextFormTaken(IdTable& ids, HeadingId& id) {
    if (id.skip != nullptr || findId(ids, numberedForm(*id.name, id.counter + 1)) == nullptr) return;
    id.skip = findId(ids, *id.name + "-1");
}

HeadingId& addId(IdTable& ids, std::string name) {
    auto [it, added] = ids.try_emplace(std::move(name));
    HeadingId& id = it->second;
    id.name = &it->first;
    passOverIfNextFormTaken(ids, id);
    // The new id may be the next numbered form of the id before its last "-".
    size_t dash = id.name->rfind('-');
    if (dash != std::string::npos) {
        if (HeadingId* base = findId(ids, id.name->substr(0, dash))) passOverIfNextFormTaken(ids, *base);
    }
    return id;
}

// The first id along the "-1" forms that is not passed over; shortens the
// walk for the next use of any id on the way.
HeadingId& lastOpenForm(HeadingId& id) {
    HeadingId* open = &id;
    while (open->skip != nullptr) open = open->skip;
    for (HeadingId* step = &id; step->skip != nullptr && step->skip != open;) {
        HeadingId* next = step->skip;
        step->skip = open;
        step = next;
    }
    return *open;
}

}  // namespace

std::string_view uniqueHeadingId(Conversion& c, std::string_view id) {
    std::string name(id);
    HeadingId* used = findId(c.headingIds, name);
    if (used == nullptr) return *addId(c.headingIds, std::move(name)).name;
    HeadingId& open = lastOpenForm(*used);
    ++open.counter;
    return *addId(c.headingIds, numberedForm(*open.name, open.counter)).name;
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
    headingText = withoutClosingHashes(headingText);
    if (headingText.empty()) return consumed;

    std::string_view uniqueId = id.empty() || c.gatheringDefinitions ? id : uniqueHeadingId(c, id);
    int heading = addNode(c, container, Kind::Heading);
    Node& node = c.nodes[heading];
    node.level = uint8_t(level);
    node.text = headingText;
    setAttributes(c, heading, uniqueId);
    return consumed;
}

}  // namespace md
