#pragma once

// How the preview server reads a request, maps it onto the output folder and
// decides whom it answers. Pure functions: they look at texts only, never at
// the disk.

#include <cstdint>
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

// What a Range header asks of a file of size bytes: the whole file, one part
// of it, or nothing that lies in it. Only a single part is honoured: a list
// of parts, which could overlap and make a reply many times the file, gets
// the whole file, as does a header that is not a byte range.
struct RangeAnswer {
    enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
    uint64_t first = 0;   // for a part: its first byte
    uint64_t length = 0;  // and its length, never 0
};
RangeAnswer rangeFor(std::string_view header, uint64_t size);

// What the replies need of a request head.
struct ServeRequest {
    std::string method;
    std::string target;  // as sent: path and query, escapes undecoded
    std::optional<std::string> host;
    bool hostRepeated = false;  // more than one Host field
    std::optional<std::string> range;
    bool keepAlive = true;  // HTTP/1.1 without "Connection: close"
    bool hasBody = false;   // a length or a transfer coding was announced
};

// The fields of a request head (its lines up to the first empty one);
// nothing when it is not an HTTP/1.0 or 1.1 request head.
std::optional<ServeRequest> parseRequestHead(std::string_view head);
