#pragma once

// Addresses as the web reads them.

#include <optional>
#include <string>
#include <string_view>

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
