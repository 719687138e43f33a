/*
 * Splits, decodes, encodes and checks addresses held as plain text. percentDecoded undoes
 * percentEncodedPath: what the second writes, the first reads back to the same bytes.
 * baseAddressFault finds the host with the help of schemeLength, tests one rule after another and
 * returns the first fault it meets, worded to follow the address in a message.
 */
#include "core/url.h"

#include <algorithm>

#include "core/text.h"

namespace {

bool keptInPath(char c) {
    return isLetter(c) || isDigit(c) || std::string_view("/-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

}  // namespace

size_t schemeLength(std::string_view text) {
    if (text.empty() || !isLetter(text[0])) return 0;
    size_t i = 1;
    while (i < text.size() &&
           (isLetter(text[i]) || isDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    // Without a ":" right after them the characters are no scheme: "a/b:c" stops at "/" and gives
    // 0.
    return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

std::string addressPath(std::string_view address) {
    std::string_view path = address;
    const size_t scheme = path.find("://");
    if (scheme != std::string_view::npos) {
        const size_t pathStart = path.find('/', scheme + 3);
        path = pathStart == std::string_view::npos ? std::string_view() : path.substr(pathStart);
    }
    if (path.empty() || path.front() != '/') return "";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::optional<std::string> percentDecoded(std::string_view text, BadEscape bad) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" passes with i + 2 = 2 < 3, while "%4" does
        // not and counts as malformed.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (text[i] == '%' && bad == BadEscape::Refuse) {
            return std::nullopt;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percentEncodedPath(std::string_view text) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (keptInPath(c)) {
            out += c;
        } else {
            // char may be signed, and a negative value would index outside hex; as an unsigned
            // byte, 0xE9 gives "%E9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::optional<std::string> baseAddressFault(std::string_view address) {
    const auto blank = std::find_if(address.begin(), address.end(),
                                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; });
    if (blank != address.end()) return "holds a blank or a control character, which no address holds as it is";
    const size_t scheme = schemeLength(address);  // its ":" included
    // scheme - 1 is the place of the ":" itself, so "localhost:8080", whose "localhost:"
    // schemeLength takes for a scheme, fails here on ":80".
    if (scheme == 0 || address.substr(scheme - 1, 3) != "://")
        return "is no absolute address with a scheme and a host, such as https://example.com";
    const size_t hostStart = scheme + 2;
    const size_t hostEnd = std::min(address.find_first_of("/?#", hostStart), address.size());
    std::string_view host = address.substr(hostStart, hostEnd - hostStart);
    // Without an "@" rfind gives npos, and adding 1 wraps to 0, so nothing is cut.
    host.remove_prefix(std::min(host.size(), host.rfind('@') + 1));  // user information
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    // Colons inside brackets belong to an IPv6 host: in "[::1]" the last ":" stands before the "]"
    // and starts no port, in "[::1]:80" it stands after.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view port = host.substr(colon + 1);
        host = host.substr(0, colon);
        // At most five digits reach stoul, so it cannot throw; the range check then turns away
        // 65536 to 99999.
        const bool digits = !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), isDigit);
        if (!digits || std::stoul(std::string(port)) > 65535)
            return "has the port \"" + std::string(port) + "\", which is no number from 0 to 65535";
    }
    if (host.empty()) return "names no host, as in https://example.com";
    if (address.find('?') != std::string_view::npos)
        return "holds a query (\"?\"): every address joined to it would fall inside the query";
    if (address.find('#') != std::string_view::npos)
        return "holds a fragment (\"#\"): every address joined to it would fall inside the fragment";
    return std::nullopt;
}
