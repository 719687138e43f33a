#pragma once

// Addresses as the web reads them.

#include <optional>
#include <string>
#include <string_view>

// The length of the scheme that starts text, its ":" included ("https:");
// 0 when text starts with none, as a relative address does.
size_t schemeLength(std::string_view text);

// The path of an address without its final "/"s: "/blog" for
// "https://host/blog/" and for "/blog/"; empty for an address without a path
// ("https://host") and for anything that is neither a full address nor an
// absolute path (".", "blog").
std::string addressPath(std::string_view address);

// What to do with a "%" that two hex digits do not follow.
enum class BadEscape {
    Refuse,  // the text cannot be decoded: as a server reads a request's path
    Keep,    // the "%" stands for itself: as a browser follows a link
};

// text with every "%XX" escape turned into its byte; nothing when an escape
// is malformed and bad says to refuse it.
std::optional<std::string> percentDecoded(std::string_view text, BadEscape bad);

// text written as the path of an address: every byte but the letters, the
// digits, "/" and what a path segment may hold as it is ("-._~!$&'()*+,;=:@")
// becomes "%XX", "%" included, so the file "100% a#b.html" is reached at
// "100%25%20a%23b.html".
std::string percentEncodedPath(std::string_view text);

// Why address is no absolute address that paths can be joined to, such as
// "https://example.com" or "http://localhost:8080/blog/"; nothing when it is
// one. A scheme and a host are needed; a port must be a number up to 65535;
// a query, a fragment or a blank would end up inside every joined address.
std::optional<std::string> baseAddressFault(std::string_view address);
