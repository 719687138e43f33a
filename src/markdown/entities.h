#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace md {

// The text a named character reference stands for. `name` is spelled as in
// the HTML standard's table: with its ";" ("amp;"), or without it for the
// legacy names that may omit it ("amp").
std::optional<std::string_view> namedReference(std::string_view name);

// Appends, as UTF-8, what the numeric reference with this value stands for:
// zero, surrogates and values beyond Unicode become U+FFFD, and 0x80 to 0x9F
// go through the standard's table of replacements.
void appendNumericReference(uint32_t value, std::string& out);

// How a reference is read where one may stand. Info texts take only
// complete ones ("&name;" with a name of the table, "&#" and up to eight
// digits and ";"); link destinations take them as an HTML parser does in
// running text (the longest name of the table, ";" optional where the table
// allows, any number of digits).
enum class ReferenceRule { Complete, RunningText };

// The reference that `text` begins with ("&..."): appends what it stands
// for and returns its length, or returns 0 when there is none by `rule`.
size_t appendCharacterReference(std::string_view text, ReferenceRule rule, std::string& out);

// Decodes every character reference in `text` as an HTML parser decodes them
// in running text (named references by longest match, legacy names without
// ";", decimal and hexadecimal references) and appends the result to `out`.
void decodeCharacterReferences(std::string_view text, std::string& out);

}  // namespace md
