#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

struct Post {
    std::string Thumb;
    std::string Md;
    std::string MetaImg;
    std::string MetaDescr;

    bool operator==(const Post&) const = default;
};

struct Config {
    std::string Title;
    std::string MetaImg;
    std::string MetaDescr;
    std::string RelativePath;
    std::string PostsDir;
    std::string AbsoluteUrl;
    std::string IndexTemplate;
    std::string PostThumbTemplate;
    std::vector<Post> Posts;
    std::vector<std::string> CopyRaw;

    bool operator==(const Config&) const = default;
};

// The keys of the configuration's members and of a post's, in field order.
inline constexpr std::array<std::string_view, 10> configKeys = {
    "title",       "metaimg",       "metadescr",         "relativePath", "postsDir",
    "absoluteUrl", "indexTemplate", "postThumbTemplate", "posts",        "copyRaw"};
inline constexpr std::array<std::string_view, 4> postKeys = {"thumb", "md", "metaimg", "metadescr"};

// The index of key in keys; keys.size() when it is none of them.
template <size_t N>
constexpr size_t keyIndex(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (size_t i = 0; i < N; ++i)
        if (keys[i] == key) return i;
    return N;
}

// The two lists among the configuration's fields; every other field is a text.
inline constexpr size_t postsField = keyIndex(configKeys, "posts");
inline constexpr size_t copyRawField = keyIndex(configKeys, "copyRaw");

// The text field at an index of configKeys (postKeys): nothing for a list.
std::string* configText(Config& c, size_t field);
const std::string* configText(const Config& c, size_t field);
std::string* postText(Post& p, size_t field);
const std::string* postText(const Post& p, size_t field);

// The site configuration: empty at start, filled once by readConfig, then
// only read.
extern Config config;

// Loads the JSON file at path into config, as loadConfig does. A file that
// cannot be read or is not well-formed JSON is reported and leaves config as
// it was; values of the wrong kind are skipped silently. Returns whether the
// file was loaded.
bool readConfig(const std::string& path);

// Decodes the JSON text read from path into decoded, which holds what is
// already there; on failure returns the decoder's own description of what is
// wrong and where, by line, column (in characters) and byte offset (decoded
// may then be partly changed).
MaybeError decodeConfig(const std::string& path, const std::string& text, Config& decoded);

struct LoadedConfig {
    Config config;
    MaybeError error;
};

// The configuration every program works with, from the JSON text read from
// path: decoded, and a non-empty PostsDir given the "/" that joins it to a
// file name (a value that ends in "/" gets a second one). On failure, the
// decoder's error and the empty configuration.
LoadedConfig loadConfig(const std::string& path, const std::string& text);

// The one-line printed form of c: texts bare, lists in square brackets,
// everything separated by single blanks, and a final "\n".
std::string formatConfig(const Config& c);
