#include "serve/paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "core/text.h"
#include "core/url.h"

namespace {

// One segment with its escapes decoded; nothing when an escape is malformed
// or decodes to a byte that no file name in one segment may hold.
std::optional<std::string> decodeSegment(std::string_view raw) {
    std::optional<std::string> decoded = percentDecoded(raw, BadEscape::Refuse);
    if (!decoded || decoded->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return std::nullopt;
    if (*decoded == "." || *decoded == "..") return std::nullopt;
    return decoded;
}

std::vector<std::string_view> splitAtSlashes(std::string_view path) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return pieces;
        start = slash + 1;
    }
}

// An address written as digits, in its binary form; nothing for a name.
struct Address {
    int family = 0;
    unsigned char bytes[16] = {};
    bool operator==(const Address& other) const {
        return family == other.family && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
    }
};

std::optional<Address> parseAddress(std::string_view text) {
    const std::string terminated(text);
    Address address;
    if (inet_pton(AF_INET, terminated.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, terminated.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

bool isLoopbackAddress(const Address& a) {
    if (a.family == AF_INET) return a.bytes[0] == 127;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(a.bytes, one, sizeof one) == 0;
}

bool isWildcard(const Address& a) {
    static const unsigned char zero[16] = {};
    return std::memcmp(a.bytes, zero, sizeof zero) == 0;
}

// The text between square brackets, as a bind address may be written.
std::string_view unbracketed(std::string_view address) {
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}

}  // namespace

std::optional<std::string> fileForTarget(std::string_view target, std::string_view prefix) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (!prefix.empty()) {
        if (path.substr(0, prefix.size()) != prefix || path.substr(prefix.size(), 1) != "/") return std::nullopt;
        path.remove_prefix(prefix.size());
    }
    const std::vector<std::string_view> pieces = splitAtSlashes(path.substr(1));
    std::string file;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        if (last && pieces[i].empty()) {
            file += "index.html";
            break;
        }
        if (pieces[i].empty()) return std::nullopt;
        const std::optional<std::string> segment = decodeSegment(pieces[i]);
        if (!segment) return std::nullopt;
        file += *segment;
        if (!last) file += '/';
    }
    return file;
}

bool isInside(std::string_view folder, std::string_view path) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (path.substr(0, folder.size()) != folder) return false;
    if (path.size() == folder.size() || folder == "/") return true;
    return path[folder.size()] == '/';
}

bool hostAllowed(std::string_view host, std::string_view bindAddress, int port) {
    std::string_view name, portText;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos || host.substr(close + 1, 1) != ":") return false;
        name = host.substr(1, close - 1);
        portText = host.substr(close + 2);
    } else {
        const size_t colon = host.find(':');
        if (colon == std::string_view::npos || host.find(':', colon + 1) != std::string_view::npos) return false;
        name = host.substr(0, colon);
        portText = host.substr(colon + 1);
    }
    if (portText != std::to_string(port)) return false;
    if (lowered(name) == "localhost") return true;
    const std::optional<Address> address = parseAddress(name);
    if (!address) return false;
    if (isLoopbackAddress(*address)) return true;
    const std::optional<Address> bound = parseAddress(unbracketed(bindAddress));
    return bound && (*bound == *address || isWildcard(*bound));
}

bool isLoopback(std::string_view address) {
    if (lowered(address) == "localhost") return true;
    const std::optional<Address> parsed = parseAddress(unbracketed(address));
    return parsed && isLoopbackAddress(*parsed);
}
