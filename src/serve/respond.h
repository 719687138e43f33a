#pragma once

// The preview server's answers, apart from the socket: a request in, a reply
// out. The HTTP library only carries them.

#include <optional>
#include <string>
#include <string_view>

#include "serve/reload.h"

struct ServeRequest {
    std::string method;
    std::string target;  // as sent: path and query, escapes undecoded
    std::optional<std::string> host;
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string location;  // for redirects
};

// What the replies depend on: where the pages are, the path they are served
// under, and the address and port the server listens on.
struct ServeSite {
    std::string folder;  // the output folder
    std::string prefix;  // the path of relativePath (addressPath), or empty
    std::string bindAddress;
    int port = 0;
};

// The media type of a file, by its name's extension.
std::string contentType(std::string_view file);

// The refusal that a request gets before anything else is looked at: 403
// for a Host that is not this server's, 405 for a method other than GET and
// HEAD; nothing for a request that may go on.
std::optional<Reply> refusal(const ServeRequest& request, const ServeSite& site);

// The reply to a GET or HEAD (the library drops the body of a HEAD reply).
// A page is read while the output folder is locked shared, so a build never
// has it half-way; an HTML page gets the reload element, naming the build
// that news reports once the page has been read.
Reply respond(const ServeRequest& request, const ServeSite& site, const BuildNews& news);
