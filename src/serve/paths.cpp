/*
 * Takes a request head apart and judges its pieces by text alone. parseRequestHead keeps the
 * target, Host and Range as they were sent, and fileForTarget, hostAllowed and rangeFor each parse
 * one such text and settle what it may name. They share no state and can be called in any order.
 * Input that does not parse gives an empty optional or false, except in rangeFor, where it means
 * the whole file.
 */
#include "serve/paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "core/url.h"

namespace {

// One segment with its escapes decoded; nothing when an escape is malformed
// or decodes to a byte that no file name in one segment may hold.
std::optional<std::string> decodeSegment(std::string_view raw) {
    // Decoding comes after the split at slashes and before the checks, so "%2e%2e" is refused like
    // ".." and "%2F" cannot add a segment.
    std::optional<std::string> decoded = percentDecoded(raw, BadEscape::Refuse);
    // The length 3 is spelled out because the set itself contains a NUL, where a plain literal
    // would end.
    if (!decoded || decoded->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return std::nullopt;
    if (*decoded == "." || *decoded == "..") return std::nullopt;
    return decoded;
}

// Empty pieces are kept, and there is always at least one piece: "a//b/" gives "a", "", "b", "",
// and an empty path gives a single "". fileForTarget relies on this to tell a final slash from a
// doubled one.
std::vector<std::string_view> splitAtSlashes(std::string_view path) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return pieces;
        start = slash + 1;
    }
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated field value lists token, in any letter case.
bool listsToken(std::string_view value, std::string_view token) {
    // The token must be given in lower case, since only the list's items are lowered. A missing
    // comma counts as one at the end of the value, so start then passes the size and the loop
    // ends.
    for (size_t start = 0; start <= value.size();) {
        const size_t comma = std::min(value.find(',', start), value.size());
        if (lowered(trimmed(value.substr(start, comma - start))) == token) return true;
        start = comma + 1;
    }
    return false;
}

// An address written as digits, in its binary form; nothing for a name.
struct Address {
    int family = 0;
    // An IPv4 address fills only the first four bytes. The rest must stay zero, because
    // comparisons cover all sixteen.
    unsigned char bytes[16] = {};
    bool operator==(const Address& other) const {
        return family == other.family && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
    }
};

std::optional<Address> parseAddress(std::string_view text) {
    // inet_pton needs a terminating NUL, which a string_view does not promise.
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

// One comparison serves both families, since the unused bytes of an IPv4 address are zero.
bool isWildcard(const Address& a) {
    static const unsigned char zero[16] = {};
    return std::memcmp(a.bytes, zero, sizeof zero) == 0;
}

// The text between square brackets, as a bind address may be written.
std::string_view unbracketed(std::string_view address) {
    // The size check keeps a lone "[" from matching as both brackets and making size - 2 wrap
    // around.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}

}  // namespace

// With the prefix "/blog", the target "/blog/a%20b/?x=1" loses its query and prefix, splits into
// "a%20b" and "", and becomes "a b/index.html".
std::optional<std::string> fileForTarget(std::string_view target, std::string_view prefix) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (!prefix.empty()) {
        // The slash must follow the prefix directly, so under "/blog" both "/blogs/x" and a bare
        // "/blog" are refused. The prefix itself must therefore come without a final slash.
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
    // The root already ends in the slash that the last test looks for, so it needs its own case;
    // equal sizes must return here because that test would read past the end.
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
        // Outside brackets exactly one colon is accepted: none means the port is missing, and more
        // would leave it unclear where an IPv6 address ends.
        if (colon == std::string_view::npos || host.find(':', colon + 1) != std::string_view::npos) return false;
        name = host.substr(0, colon);
        portText = host.substr(colon + 1);
    }
    // The port is compared as text, so "08000" does not match 8000.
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
    // No name is looked up, so any name other than "localhost" counts as not loopback.
    return parsed && isLoopbackAddress(*parsed);
}

namespace {

// A decimal number without sign or spaces; nothing when empty or too large.
std::optional<uint64_t> parseCount(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        // The limit is tested before multiplying and leaves room for a last digit of 9, so value
        // never wraps. It is slightly strict: the six largest 64-bit numbers are refused as well.
        if (!isDigit(c) || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

// For a file of 1000 bytes, "bytes=200-" gives first 200 and length 800, "bytes=-300" gives first
// 700 and length 300, and "bytes=900-5000" is cut to first 900 and length 100.
RangeAnswer rangeFor(std::string_view header, uint64_t size) {
    using Kind = RangeAnswer::Kind;
    constexpr std::string_view unit = "bytes=";
    header = trimmed(header);
    if (!startsWithNoCase(header, unit)) return {};
    const std::string_view part = trimmed(header.substr(unit.size()));
    const size_t dash = part.find('-');
    if (part.find(',') != std::string_view::npos || dash == std::string_view::npos) return {};
    const std::optional<uint64_t> first = parseCount(part.substr(0, dash));
    const std::optional<uint64_t> last = parseCount(part.substr(dash + 1));
    if (!first) {
        // "-n": the last n bytes.
        if (!last || dash != 0) return {};
        if (*last == 0 || size == 0) return {Kind::Unsatisfiable};
        const uint64_t length = std::min(*last, size);
        return {Kind::Part, size - length, length};
    }
    // Text after the dash must be a number no smaller than first, so "5-2" or "5-x" gets the whole
    // file; nothing after the dash means up to the end.
    if (dash + 1 < part.size() && (!last || *last < *first)) return {};
    // This also catches every range on an empty file, so size - 1 below cannot wrap.
    if (*first >= size) return {Kind::Unsatisfiable};
    const uint64_t end = last ? std::min(*last, size - 1) : size - 1;
    // Both ends are inclusive, hence the 1 added.
    return {Kind::Part, *first, end - *first + 1};
}

std::optional<ServeRequest> parseRequestHead(std::string_view head) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < head.size();) {
        // A last line without a newline still counts, and lines may end in a bare newline as well
        // as in CR LF.
        const size_t end = std::min(head.find('\n', start), head.size());
        std::string_view line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) return std::nullopt;

    ServeRequest request;
    const std::string_view first = lines[0];
    const size_t space = first.find(' ');
    const size_t lastSpace = first.rfind(' ');
    // Two separate spaces are needed, so "GET /" without a version is refused. The target is all
    // that lies between the first and last space; a further space lands inside it and fails the
    // control byte test below.
    if (space == 0 || space == std::string_view::npos || lastSpace == space) return std::nullopt;
    request.method = std::string(first.substr(0, space));
    request.target = std::string(first.substr(space + 1, lastSpace - space - 1));
    const std::string_view version = first.substr(lastSpace + 1);
    // A target with a control byte could end a reply's Location line early.
    const bool plainTarget = std::none_of(request.target.begin(), request.target.end(),
                                          [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; });
    if (request.target.empty() || !plainTarget || (version != "HTTP/1.1" && version != "HTTP/1.0")) return std::nullopt;
    // HTTP/1.1 connections persist unless told otherwise, while HTTP/1.0 ones must ask for it.
    request.keepAlive = version == "HTTP/1.1";

    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty()) break;  // the end of the head
        const size_t colon = line.find(':');
        // A line folded onto the one before, or one without a name, is not
        // a field this server will guess at.
        if (colon == 0 || colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t')
            return std::nullopt;
        const std::string name = lowered(line.substr(0, colon));
        // A space before the colon, as in "Host : x", refuses the whole head instead of passing as
        // an unknown field.
        if (name.find_first_of(" \t") != std::string::npos) return std::nullopt;
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "host") {
            // Tested before host is overwritten; from the second Host field on it stays true, and
            // the last value is the one kept.
            request.hostRepeated = request.host.has_value();
            request.host = std::string(value);
        } else if (name == "range") {
            // Two Range fields ask for no single part: the whole file.
            request.range = request.range ? std::string() : std::string(value);
        } else if (name == "connection") {
            // On HTTP/1.1 a "close" is final, since no later Connection field can set keepAlive
            // again.
            if (listsToken(value, "close")) request.keepAlive = false;
            if (version == "HTTP/1.0" && listsToken(value, "keep-alive")) request.keepAlive = true;
        } else if (name == "transfer-encoding" || (name == "content-length" && value != "0")) {
            request.hasBody = true;
        }
    }
    return request;
}
