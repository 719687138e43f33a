/*
 * Finds where a template puts placeholders inside attribute values, and tells whether a text would
 * end such a value early. attributeUses records the quoting and place of each use; attributeEnding
 * later tests a text against those records, without needing the template again.
 */
#include "site/attributes.h"

#include "core/html_scan.h"
#include "core/text.h"

namespace {

// What ends a value with the given quoting, and its name.
std::optional<std::string> endingCharacter(std::string_view text, char quote) {
    for (char c : text) {
        // Within double quotes "It's" passes, but within single quotes its apostrophe is returned;
        // without quotes either kind counts.
        if (quote ? c == quote : c == '"' || c == '\'') return std::string(1, c);
        if (!quote && (c == ' ' || c == '\t' || c == '\n')) return std::string("a blank");
        if (!quote && c == '>') return std::string(">");
    }
    return std::nullopt;
}

}  // namespace

std::vector<AttributeUse> attributeUses(const std::string& path, std::string_view text,
                                        const std::vector<std::string_view>& placeholders) {
    const LineIndex lines = indexLines(text);
    std::vector<AttributeUse> uses;
    for (const HtmlTag& tag : scanHtml(text)) {
        for (const HtmlAttribute& attribute : tag.attributes) {
            if (!attribute.hasValue) continue;
            // The byte before the value tells its quoting: in title="x" the value starts at 7 and
            // byte 6 is the quote.
            const char before = attribute.valueOffset > 0 ? text[attribute.valueOffset - 1] : 0;
            const char quote = before == '"' || before == '\'' ? before : 0;
            for (std::string_view placeholder : placeholders)
                if (attribute.value.find(placeholder) != std::string_view::npos)
                    uses.push_back({std::string(placeholder), quote,
                                    path + ":" + std::to_string(lineOf(lines, attribute.valueOffset))});
        }
    }
    return uses;
}

std::optional<std::string> attributeEnding(std::string_view text, std::string_view placeholder,
                                           const std::vector<AttributeUse>& uses) {
    // Uses are tried in the order given, and the first one the text would end is the only one
    // reported.
    for (const AttributeUse& use : uses) {
        if (use.placeholder != placeholder) continue;
        if (const std::optional<std::string> ending = endingCharacter(text, use.quote))
            return "holds " + *ending + ", which ends the attribute it fills at " + use.where;
    }
    return std::nullopt;
}
