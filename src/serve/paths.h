#pragma once

// How the preview server maps a request onto the output folder and whom it
// answers. Pure functions: they look at texts only, never at the disk.

#include <optional>
#include <string>
#include <string_view>

// The file under the output folder that a request target names, relative to
// that folder ("index.html", "images/a.png"): the target's path without its
// query, less the prefix, percent-decoded segment by segment, with
// "index.html" after a final "/". Nothing when the path lies outside the
// prefix or could name anything but a file below the folder: a "." or ".."
// segment, an empty segment, an escape that decodes to "/", "\" or a NUL
// byte, a malformed escape, a target that does not start with "/".
std::optional<std::string> fileForTarget(std::string_view target, std::string_view prefix);

// Whether path lies in folder or is the folder itself, for absolute paths
// without "." or ".." segments: "/a/public/x" is in "/a/public",
// "/a/public2/x" is not.
bool isInside(std::string_view folder, std::string_view path);

// Whether a request's Host header names this server: "localhost" or a
// loopback address, the listening address itself, or, when that address is
// a wildcard ("0.0.0.0", "::"), any address written as digits; always with
// the listening port. A name that is not an address is refused, since it may
// have been pointed at this machine by someone else's name server.
bool hostAllowed(std::string_view host, std::string_view bindAddress, int port);

// Whether address (as given to --bind) is a loopback address or "localhost".
bool isLoopback(std::string_view address);
