#include "site/addresses.h"

#include <algorithm>
#include <vector>

#include "core/html_scan.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/url.h"
#include "markdown/entities.h"

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// An address cut into its scheme ("https:"), authority ("//host"), path and
// the query and fragment that follow it ("?q#f").
struct AddressParts {
    std::string_view scheme, authority, path, rest;
};

AddressParts split(std::string_view address) {
    AddressParts parts;
    parts.scheme = address.substr(0, schemeLength(address));
    address.remove_prefix(parts.scheme.size());
    if (address.starts_with("//")) {
        const size_t end = std::min(address.find_first_of("/?#", 2), address.size());
        parts.authority = address.substr(0, end);
        address.remove_prefix(end);
    }
    const size_t end = std::min(address.find_first_of("?#"), address.size());
    parts.path = address.substr(0, end);
    parts.rest = address.substr(end);
    return parts;
}

}  // namespace

std::string resolveAddress(std::string_view base, std::string_view reference) {
    const std::string_view ref = trimmed(reference);
    if (schemeLength(ref) > 0) return std::string(reference);
    const AddressParts from = split(base);
    const std::string scheme(from.scheme);
    if (ref.starts_with("//")) return scheme + std::string(ref);
    const std::string origin = scheme + std::string(from.authority);
    if (ref.empty() || ref.starts_with('#')) {
        const std::string_view query = from.rest.substr(0, std::min(from.rest.find('#'), from.rest.size()));
        return origin + std::string(from.path) + std::string(query) + std::string(ref);
    }
    if (ref.starts_with('?')) return origin + std::string(from.path) + std::string(ref);
    const AddressParts to = split(ref);
    std::string path;
    if (to.path.starts_with('/'))
        path = to.path;
    else if (from.path.empty() && !from.authority.empty())
        path.assign(1, '/').append(to.path);
    else
        path = std::string(folderPart(from.path)) + std::string(to.path);
    return origin + withoutDotSegments(path) + std::string(to.rest);
}

namespace {

// One value, or one address of a srcset, to be replaced by a resolved one.
struct Replacement {
    size_t offset = 0;
    size_t length = 0;
    std::string text;
};

// The value with the HTML references that an attribute may hold as they
// would be in the quoting given ('"' or '\'').
void appendAttributeText(std::string& out, std::string_view text, char quote) {
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == quote)
            out += quote == '"' ? "&quot;" : "&#39;";
        else
            out += c;
    }
}

// What an attribute value says once its character references are decoded.
std::string decoded(std::string_view raw) {
    std::string text;
    md::decodeCharacterReferences(raw, text);
    return text;
}

// The replacement for one attribute value whose addresses are the views
// addresses into it; nothing when every address is absolute already. An
// unquoted value is rewritten within double quotes, since the resolved
// address may hold what an unquoted value cannot.
std::optional<Replacement> resolvedValue(std::string_view html, const HtmlAttribute& attribute,
                                         const std::vector<std::string_view>& addresses, std::string_view base) {
    const size_t offset = attribute.valueOffset;
    const char before = offset > 0 ? html[offset - 1] : '\0';
    const bool quoted = before == '"' || before == '\'';
    const char quote = quoted ? before : '"';
    std::string value;
    bool changed = false;
    size_t done = 0;
    const auto keep = [&](std::string_view raw) {
        if (quoted)
            value += raw;
        else
            for (char c : raw) value += c == '"' ? std::string_view("&quot;") : std::string_view(&c, 1);
    };
    for (std::string_view address : addresses) {
        const size_t start = static_cast<size_t>(address.data() - attribute.value.data());
        keep(attribute.value.substr(done, start - done));
        const std::string meant = decoded(address);
        const std::string resolved = resolveAddress(base, meant);
        if (resolved == meant) {
            keep(address);
        } else {
            appendAttributeText(value, resolved, quote);
            changed = true;
        }
        done = start + address.size();
    }
    if (!changed) return std::nullopt;
    keep(attribute.value.substr(done));
    if (!quoted) value = '"' + value + '"';
    return Replacement{offset, attribute.value.size(), std::move(value)};
}

}  // namespace

std::string withAbsoluteAddresses(std::string_view html, std::string_view base) {
    std::vector<Replacement> replacements;
    for (const HtmlTag& tag : scanHtml(html)) {
        for (std::string_view name : {"href", "src", "srcset"}) {
            const HtmlAttribute* attribute = findAttribute(tag, name);
            if (!attribute || !attribute->hasValue) continue;
            const std::vector<std::string_view> addresses =
                name == "srcset" ? srcsetUrls(attribute->value) : std::vector{attribute->value};
            if (auto replacement = resolvedValue(html, *attribute, addresses, base))
                replacements.push_back(std::move(*replacement));
        }
    }
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(html.size());
    size_t done = 0;
    for (const Replacement& replacement : replacements) {
        out.append(html.substr(done, replacement.offset - done)).append(replacement.text);
        done = replacement.offset + replacement.length;
    }
    return out.append(html.substr(done));
}
