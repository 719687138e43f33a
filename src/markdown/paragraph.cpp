// Paragraphs: the last choice of the block dispatch, and what may end one
// (reference definitions, underlines, definition terms, other block starts).

#include <array>

#include "markdown/block.h"
#include "markdown/inline.h"

namespace md {
namespace {

// The first bytes of the lines that may end a paragraph or be a definition:
// blanks, "[", underlines, "#", rules, fences and ":". Other lines simply
// continue it.
constexpr std::array<bool, 256> kMayEndParagraph = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : std::string_view(" \t\n[=-#*_`~:")) table[b] = true;
    return table;
}();

// A definition starts with "[" after at most three spaces: most lines are
// turned away before the call.
bool mayStartDefinition(std::string_view text) {
    size_t i = 0;
    while (i < 3 && i < text.size() && text[i] == ' ') ++i;
    return i < text.size() && text[i] == '[';
}

// The paragraph's text: the lines as they stand, less the first line's leading
// spaces, one final line feed and then the trailing spaces.
std::string_view paragraphText(std::string_view lines) {
    size_t start = 0;
    while (start < lines.size() && lines[start] == ' ') ++start;
    lines.remove_prefix(start);
    if (!lines.empty() && lines.back() == '\n') lines.remove_suffix(1);
    while (!lines.empty() && lines.back() == ' ') lines.remove_suffix(1);
    return lines;
}

void addParagraph(Conversion& c, int container, std::string_view lines) {
    // A pass that gathers definitions needs no paragraphs.
    if (lines.empty() || c.gatheringDefinitions) return;
    int node = addNode(c, container, Kind::Paragraph);
    c.nodes[node].text = paragraphText(lines);
}

// The line before an underline becomes the heading, trimmed of spaces.
void addUnderlinedHeading(Conversion& c, int container, std::string_view line, int level) {
    if (c.gatheringDefinitions) return;
    size_t start = line.find_first_not_of(' ');
    size_t end = line.find_last_not_of(" \n");
    int node = addNode(c, container, Kind::Heading);
    c.nodes[node].level = uint8_t(level);
    c.nodes[node].text = start == std::string_view::npos ? std::string_view{} : line.substr(start, end - start + 1);
}

// The paragraph's last line turns out to be the first term of a definition
// list: the lines above it form a paragraph of their own.
size_t paragraphThenDefinitionList(Conversion& c, int container, std::string_view text, size_t termStart) {
    addParagraph(c, container, text.substr(0, termStart));
    return termStart + parseList(c, container, text.substr(termStart), ListKind::Definition);
}

}  // namespace

size_t parseParagraph(Conversion& c, int container, std::string_view text) {
    // A definition on the first line leaves no paragraph at all.
    if (mayStartDefinition(text))
        if (size_t definition = parseReferenceDefinition(c, text)) return definition;

    size_t lastLine = 0;
    size_t end = lineLength(text);
    while (end < text.size()) {
        std::string_view line = text.substr(end);
        if (!kMayEndParagraph[static_cast<unsigned char>(line[0])]) {
            lastLine = end;
            end += lineLength(line);
            continue;
        }
        // Each test below needs its own first byte, or spaces before it.
        char first = line[0];
        if (mayStartDefinition(line))
            if (size_t definition = parseReferenceDefinition(c, line)) {
                addParagraph(c, container, text.substr(0, end));
                return end + definition;
            }
        if ((first == ' ' || first == '\t' || first == '\n') && isBlankLine(line)) {
            // An empty line and then ":" makes the last line a definition term.
            if (line[0] == '\n' && end + 1 < text.size() && text[end + 1] == ':')
                return paragraphThenDefinitionList(c, container, text, lastLine);
            addParagraph(c, container, text.substr(0, end));
            return end + lineLength(line);
        }
        if (int level = first == '=' || first == '-' ? underlineLevel(line) : 0) {
            addParagraph(c, container, text.substr(0, lastLine));
            addUnderlinedHeading(c, container, text.substr(lastLine, end - lastLine), level);
            return end + lineLength(line);
        }
        if ((first == '#' && startsAtxHeading(line)) ||
            ((first == ' ' || first == '*' || first == '-' || first == '_') && isRuleLine(line)) ||
            ((first == ' ' || first == '`' || first == '~') && completeFenceLength(c, line) != 0))
            break;
        if (startsDefinitionMarker(line)) return paragraphThenDefinitionList(c, container, text, lastLine);
        lastLine = end;
        end += lineLength(line);
    }
    addParagraph(c, container, text.substr(0, end));
    return end;
}

}  // namespace md
