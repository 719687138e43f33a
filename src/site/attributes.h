#pragma once

// The placeholders that a template fills into attribute values, and the
// texts that would end such a value early: a title holding the quote around
// it cuts the attribute short and spills the rest into the tag. sitro-check
// reports such a text; sitro-new refuses to write one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A placeholder that a template puts inside an attribute value.
struct AttributeUse {
    std::string placeholder;
    char quote;         // '"', '\'' or 0 for an unquoted value
    std::string where;  // the template's path and line
};

// Every attribute value of the template text, read from path, that holds
// one of placeholders.
std::vector<AttributeUse> attributeUses(const std::string& path, std::string_view text,
                                        const std::vector<std::string_view>& placeholders);

// Why text, filled in for placeholder, would end an attribute around it
// ("holds \", which ends the attribute it fills at templates/page.html:9"),
// for the first such attribute; nothing when it ends none.
std::optional<std::string> attributeEnding(std::string_view text, std::string_view placeholder,
                                           const std::vector<AttributeUse>& uses);
