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

// The index in configKeys (postKeys) of the field a member name sets: its
// exact key first, failing that the first key equal to it without regard to
// letter case; nothing when the name sets no field.
std::optional<size_t> matchConfigKey(std::string_view name);
std::optional<size_t> matchPostKey(std::string_view name);

// The site configuration: empty at start, filled once by readConfig, then
// only read.
extern Config config;

// Loads the JSON file at path into config. A file that cannot be read or is
// not well-formed JSON is reported and leaves config as it was; values of the
// wrong kind are skipped silently. Returns whether the file was loaded.
bool readConfig(const std::string& path);

// Gives a non-empty PostsDir the "/" that joins it to a file name, as
// readConfig does after decoding: a value that ends in "/" gets a second one.
void completePostsDir(Config& c);

// Decodes the JSON text read from path into decoded, which holds what is
// already there; on failure returns the decoder's own description of what is
// wrong and where, by line, column (in characters) and byte offset (decoded
// may then be partly changed).
MaybeError decodeConfig(const std::string& path, const std::string& text, Config& decoded);

// The text as the JSON reader accepts it: numbers beyond the range of a
// double and escapes of unpaired surrogates, both valid JSON that the reader
// refuses, are rewritten without moving a byte, so offsets into the result
// are offsets into text. decodeConfig reads this form; so must anything that
// locates members of the same file.
std::string acceptableJson(std::string text);

// The one-line printed form of c: texts bare, lists in square brackets,
// everything separated by single blanks, and a final "\n".
std::string formatConfig(const Config& c);
