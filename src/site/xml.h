#pragma once

// Writing text into an XML document. Sitro's pages insert configuration text
// as it is, but a feed or a sitemap that is not well-formed is rejected
// whole by whatever reads it, so every text goes through here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

enum class XmlPlace { Text, Attribute };  // attributes stand in double quotes

// Appends text to out as XML character data or as an attribute value:
// "&", "<" and ">" (and '"' in an attribute) become references, and so do
// the carriage return and, in an attribute, tab and line feed, which a parser
// would otherwise turn into something else; the control characters XML does
// not allow, U+FFFE and U+FFFF are dropped. A byte that starts no valid UTF-8
// sequence is written as U+FFFD; the result is then the offset of the first
// such byte in text, else nothing.
std::optional<size_t> appendXml(std::string& out, std::string_view text, XmlPlace place = XmlPlace::Text);
