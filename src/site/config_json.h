#pragma once

// The one reading of the text of sitro.json: a single walk over its JSON
// that tells, key by key and value by value, which field of the
// configuration each one sets under the decoder's rules, what kind of value
// it is, what the decoder does with it and where it stands in the text. The
// decoder, sitro-check's member checks and the editor that adds a post are
// visitors of this walk, so they read every file alike.
//
// The decoder's rules, as the walk applies them: member names match their
// key exactly, failing that without regard to letter case; a member matching
// no key is ignored; a value of the wrong kind is skipped, and in a list it
// still takes a place, as an element with every text empty; null leaves a
// text as it was and empties a list; a member given twice takes the later
// value, so a list given twice is emptied and refilled.

#include <optional>
#include <string>
#include <string_view>

// The bytes [begin, end) of the text.
struct TextSpan {
    size_t begin = 0, end = 0;
};

enum class JsonKind { String, Null, Boolean, Number, Object, Array };

// Where a value stands, as the decoder sees it.
enum class JsonPlace {
    Root,            // the top-level value, the configuration when it is an object
    ConfigMember,    // the value of a member of the configuration
    PostMember,      // the value of a member of a post
    PostsElement,    // an element of the "posts" list the decoder fills
    CopyRawElement,  // an element of the "copyRaw" list the decoder fills
    Skipped,         // inside a value the decoder skips
};

// What the decoder does with a value.
enum class JsonEffect {
    Takes,      // a string for a text or a "copyRaw" element; the object of the configuration or of a post
    Fills,      // an array for a list: the list is emptied, then filled from its elements
    Empties,    // null for a list
    Keeps,      // null for a text: the text keeps its value
    WrongKind,  // skipped; a list element of the wrong kind is still an element, every text empty
    Ignored,    // the value of a member that sets no field, or anything inside a skipped value
};

// A key of the configuration's object or of a post's.
struct JsonMember {
    JsonPlace place;              // ConfigMember or PostMember: where its value stands
    std::string_view name;        // escapes decoded; valid during the call
    std::optional<size_t> field;  // what it sets: an index into configKeys or postKeys
    TextSpan key;                 // quotes included
};

struct JsonValue {
    JsonPlace place;
    std::optional<size_t> field;  // a member's value: the field its key sets
    JsonKind kind;
    JsonEffect effect;
    // The value, quotes included. An object or an array is told twice: as it
    // opens, with its opening bracket alone, and as it closes, whole.
    TextSpan span;
    std::string_view text;  // a string's bytes, escapes decoded, not yet checked as UTF-8; valid during the call
};

// Receives the walk's events in the order of the text.
class ConfigJsonVisitor {
  public:
    virtual void member(const JsonMember&) {}
    virtual void value(const JsonValue&) {}
    // An object or an array ends.
    virtual void end(const JsonValue&) {}

  protected:
    ~ConfigJsonVisitor() = default;
};

// Why a text is not one well-formed JSON value, and where, counted from 1
// (the column in characters: UTF-8 continuation bytes do not start one).
// For a comma too many before a closing bracket, or one missing between two
// members or elements, the place is that of the comma, so the line is the
// one to mend.
struct JsonError {
    std::string reason;  // the reader's own words
    size_t offset = 0, line = 1, column = 1;
    bool byteOrderMark = false;  // the text starts with one, which editors hide
};

// The error as one text: the reason and the place (line, column, offset),
// after a word on the byte-order mark when there is one.
std::string describeJsonError(const JsonError& error);

// Walks text once, telling visitor of every key and value until the end or
// the first place where the text stops being well-formed JSON. Numbers beyond
// the reader's range and escapes of unpaired surrogates (valid JSON that the
// reader refuses) read as a zero and as U+FFFD; every span is still a span
// of text.
std::optional<JsonError> walkConfigJson(std::string_view text, ConfigJsonVisitor& visitor);

// The first value of text that the decoder skips as being of the wrong kind,
// named for a message: "\"posts\"", "post 2: \"md\"", "an element of
// \"copyRaw\"", or "the configuration" for a top-level value that is no
// object; nothing when the decoder takes every value given. sitro-feed will
// not publish from a configuration that says less than its writer meant.
std::optional<std::string> firstWrongKind(std::string_view text);
