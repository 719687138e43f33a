#pragma once

// Making the addresses in a post's HTML absolute. A browser resolves a
// relative href or src against the address of the page it shows; a feed
// reader shows the post away from its page and resolves nothing, so the feed
// carries every address already resolved against the post's own page.

#include <string>
#include <string_view>

// The address reference leads to from a page at base, the way a browser
// resolves it: a reference with a scheme ("https:", "mailto:", "data:") is
// kept; "//host/x" takes base's scheme; "/x" base's scheme and host; "#x",
// "?x" and "" stay on base; any other is taken relative to base's folder,
// with "." and ".." segments worked out. Blanks around reference are ignored.
std::string resolveAddress(std::string_view base, std::string_view reference);

// html with the address of every href and src and every address of every
// srcset resolved against base; every other byte stays as it was.
std::string withAbsoluteAddresses(std::string_view html, std::string_view base);
