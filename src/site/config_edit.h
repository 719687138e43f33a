#pragma once

// Adds a post to the text of a configuration file the way a person would:
// the rest of the file keeps every byte, and the new entry is laid out like
// the entries beside it.

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "site/readConfig.h"

// Where in the list a new post goes: the list is the index page's order.
enum class PostPlace { Last, First };

// One change to a text: the bytes [at, at + removed) give way to inserted.
struct TextEdit {
    size_t at = 0;
    size_t removed = 0;
    std::string inserted;
};

struct TextEditResult {
    TextEdit edit;
    MaybeError error;
};

struct TextResult {
    std::string text;
    MaybeError error;
};

std::string applyEdit(std::string_view text, const TextEdit& edit);

// The text as a JSON string, quotes and escapes included; nothing when it is
// not valid UTF-8, which the decoder would not give back unchanged.
std::optional<std::string> jsonString(std::string_view text);

// How to put post into the "posts" list that the configuration decoder would
// fill from text (the last member named like "posts" whose value is a list or
// null). Only blanks between the brackets of an empty list are ever removed.
// Fails, naming path, when text is not valid JSON, its top-level value is not
// an object, or it has no such list.
TextEditResult postInsertion(const std::string& path, const std::string& text, const Post& post, PostPlace place);

// text with post added to its posts, once the result has been decoded again
// and found to hold the configuration of text with exactly that one post
// more and nothing else changed. The edits below are checked alike.
TextResult addPost(const std::string& path, const std::string& text, const Post& post, PostPlace place);

// text without the post at index (counted from 0) in its posts, the
// separator beside it going with it, once the result reads back as the
// configuration of text with exactly that post less.
TextResult removePost(const std::string& path, const std::string& text, size_t index);

// text with the post at index given the thumb and md of renamed, each
// written where the old name stood, once the result reads back as the
// configuration of text with only those two names changed.
TextResult renamePost(const std::string& path, const std::string& text, size_t index, const Post& renamed);

// text with entry added at the end of its "copyRaw" list, or with a
// "copyRaw" member made last in the configuration when there is none, once
// the result reads back with exactly that one entry more.
TextResult addCopyRaw(const std::string& path, const std::string& text, const std::string& entry);
