// Feeds arbitrary bytes to the configuration decoder. Beyond never crashing,
// hanging or tripping a sanitizer: every text it decodes is valid UTF-8; a
// failure names an offset inside the text; and a configuration written back
// as JSON decodes to the same configuration.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "site/readConfig.h"
#include "utf8.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "config_fuzzer: %s\n", what);
    std::abort();
}

std::vector<const std::string*> texts(const Config& c) {
    std::vector<const std::string*> all;
    for (size_t i = 0; i < configKeys.size(); ++i)
        if (const std::string* text = configText(c, i)) all.push_back(text);
    for (const Post& p : c.Posts)
        for (size_t i = 0; i < postKeys.size(); ++i) all.push_back(postText(p, i));
    for (const std::string& raw : c.CopyRaw) all.push_back(&raw);
    return all;
}

bool same(const Config& a, const Config& b) {
    const auto post = [](const Post& p) { return std::tie(p.Thumb, p.Md, p.MetaImg, p.MetaDescr); };
    if (a.Posts.size() != b.Posts.size()) return false;
    for (size_t i = 0; i < a.Posts.size(); ++i)
        if (post(a.Posts[i]) != post(b.Posts[i])) return false;
    return std::tie(a.Title, a.MetaImg, a.MetaDescr, a.RelativePath, a.PostsDir, a.AbsoluteUrl, a.IndexTemplate,
                    a.PostThumbTemplate, a.CopyRaw) == std::tie(b.Title, b.MetaImg, b.MetaDescr, b.RelativePath,
                                                                b.PostsDir, b.AbsoluteUrl, b.IndexTemplate,
                                                                b.PostThumbTemplate, b.CopyRaw);
}

// c as a JSON text, every field under its own key, written by the library.
std::string asJson(const Config& c) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const auto text = [&](std::string_view s) { writer.String(s.data(), rapidjson::SizeType(s.size())); };
    writer.StartObject();
    for (size_t i = 0; i < configKeys.size(); ++i) {
        if (!configText(c, i)) continue;
        text(configKeys[i]);
        text(*configText(c, i));
    }
    text("posts");
    writer.StartArray();
    for (const Post& p : c.Posts) {
        writer.StartObject();
        for (size_t i = 0; i < postKeys.size(); ++i) {
            text(postKeys[i]);
            text(*postText(p, i));
        }
        writer.EndObject();
    }
    writer.EndArray();
    text("copyRaw");
    writer.StartArray();
    for (const std::string& raw : c.CopyRaw) text(raw);
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The N of the message's closing "offset N)", if it ends so (after the line
// and column).
bool offsetOf(const std::string& message, size_t& offset) {
    const size_t open = message.rfind("offset ");
    if (open == std::string::npos || message.back() != ')') return false;
    const char* first = message.data() + open + 7;
    const char* last = message.data() + message.size() - 1;
    const auto [end, error] = std::from_chars(first, last, offset);
    return error == std::errc() && end == last && first != last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Config decoded;
    const MaybeError error = decodeConfig("sitro.json", text, decoded);
    for (const std::string* decodedText : texts(decoded))
        if (!isValidUtf8(*decodedText)) fail("a decoded text is not valid UTF-8");
    if (error) {
        size_t offset = 0;
        if (!offsetOf(error->message, offset)) fail("a failure names no offset");
        if (offset > text.size()) fail("a failure's offset lies past the end of the text");
        return 0;
    }
    (void)formatConfig(decoded);
    const std::string json = asJson(decoded);
    Config again;
    if (decodeConfig("sitro.json", json, again) || !same(decoded, again))
        fail("a configuration written back as JSON decodes differently");
    return 0;
}
