#include "core/url.h"

#include <algorithm>

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool keptInPath(char c) {
    return isLetter(c) || isDigit(c) || std::string_view("/-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

}  // namespace

std::string percentEncodedPath(std::string_view text) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (keptInPath(c)) {
            out += c;
        } else {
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
    size_t scheme = 0;
    while (scheme < address.size() && (isLetter(address[scheme]) || (scheme > 0 && (isDigit(address[scheme]) ||
                                                                                    address[scheme] == '+' ||
                                                                                    address[scheme] == '-' ||
                                                                                    address[scheme] == '.'))))
        ++scheme;
    if (scheme == 0 || address.substr(scheme, 3) != "://")
        return "is no absolute address with a scheme and a host, such as https://example.com";
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = std::min(address.find_first_of("/?#", hostStart), address.size());
    std::string_view host = address.substr(hostStart, hostEnd - hostStart);
    host.remove_prefix(std::min(host.size(), host.rfind('@') + 1));  // user information
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view port = host.substr(colon + 1);
        host = host.substr(0, colon);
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
