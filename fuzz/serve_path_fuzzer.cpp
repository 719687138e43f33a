// Feeds arbitrary request targets, prefixes, Host and Range headers and
// request heads to the preview's checks: a target either maps to a file
// below the output folder or is refused, a Host is answered only when it
// names this server, a range never reaches past the file, and a head read
// never carries a control byte into the target.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url.h"
#include "serve/paths.h"

namespace {

// Every segment of the file names something inside one folder.
bool staysBelow(std::string_view file) {
    if (file.empty() || file.front() == '/') return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = file.find('/', start);
        const std::string_view segment = file.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool namesThisServer(std::string_view host) {
    constexpr std::string_view port = ":8000";
    if (host.size() <= port.size() || host.substr(host.size() - port.size()) != port) return false;
    std::string name(host.substr(0, host.size() - port.size()));
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == "localhost") return true;
    unsigned char bytes[16];
    if (inet_pton(AF_INET, name.c_str(), bytes) == 1) return bytes[0] == 127;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, name.c_str(), bytes) == 1 &&
           std::string_view((char*)bytes, 16) == std::string_view((const char*)one, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is a relativePath, the rest the target.
    const size_t newline = input.find('\n');
    const std::string_view relativePath = newline == std::string_view::npos ? "" : input.substr(0, newline);
    const std::string_view target = newline == std::string_view::npos ? input : input.substr(newline + 1);

    const std::string prefix = addressPath(relativePath);
    if (!prefix.empty() && (prefix.front() != '/' || prefix.back() == '/')) std::abort();
    if (const std::optional<std::string> file = fileForTarget(target, prefix)) {
        if (file->find('\0') != std::string::npos || file->find('\\') != std::string::npos) std::abort();
        if (!staysBelow(*file)) std::abort();
        if (!isInside("/site/public", "/site/public/" + *file)) std::abort();
    }
    const std::string host(input.substr(0, std::min<size_t>(input.size(), 300)));
    if (hostAllowed(host, "127.0.0.1", 8000) && !namesThisServer(host)) std::abort();

    for (const uint64_t fileSize : {uint64_t(0), uint64_t(1), uint64_t(size), uint64_t(1) << 40}) {
        const RangeAnswer range = rangeFor(target, fileSize);
        if (range.kind == RangeAnswer::Kind::Part &&
            (range.length == 0 || range.first >= fileSize || range.length > fileSize - range.first))
            std::abort();
    }
    if (const std::optional<ServeRequest> request = parseRequestHead(input)) {
        if (request->method.empty() || request->target.empty()) std::abort();
        for (const char c : request->target)
            if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') std::abort();
    }
    return 0;
}
