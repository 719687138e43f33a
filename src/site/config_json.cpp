#include "site/config_json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.h"
#include "site/readConfig.h"

namespace {

namespace rj = rapidjson;

// The name folded so that names equal without regard to letter case become
// equal. Besides ASCII, two letters have an ASCII case partner: the long s
// and the Kelvin sign.
std::string foldCase(std::string_view name) {
    std::string folded;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.substr(i).starts_with("\xC5\xBF")) {
            folded += 's';
            i += 1;
        } else if (name.substr(i).starts_with("\xE2\x84\xAA")) {
            folded += 'k';
            i += 2;
        } else {
            const char c = name[i];
            folded += lower(c);
        }
    }
    return folded;
}

// The index of the field a member name sets: its exact key first, failing
// that the first key equal to it without regard to letter case.
template <size_t N>
std::optional<size_t> matchKey(const std::array<std::string_view, N>& keys, std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (keys[i] == name) return i;
    const std::string folded = foldCase(name);
    for (size_t i = 0; i < N; ++i)
        if (foldCase(keys[i]) == folded) return i;
    return std::nullopt;
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON number that starts at start, or start when none does.
size_t numberEnd(std::string_view text, size_t start) {
    const auto digits = [&](size_t from) {
        while (from < text.size() && isDigit(text[from])) ++from;
        return from;
    };
    const size_t i = start < text.size() && text[start] == '-' ? start + 1 : start;
    if (i >= text.size() || !isDigit(text[i])) return start;
    size_t end = text[i] == '0' ? i + 1 : digits(i);
    if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) end = digits(end + 1);
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent < text.size() && isDigit(text[exponent])) end = digits(exponent);
    }
    return end;
}

// The value of the four hex digits at i, if there are four.
std::optional<unsigned> hex4(std::string_view text, size_t i) {
    if (i + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(i, 4)) {
        if (hexValue(c) < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(hexValue(c));
    }
    return value;
}

// Rewrites every unpaired surrogate escape in the string whose content starts
// at i as the replacement character; returns where the string ends.
size_t replaceLoneSurrogates(std::string& text, size_t i) {
    while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\') {
            ++i;
        } else if (text.compare(i, 2, "\\u") != 0 || !hex4(text, i + 2)) {
            i += 2;
        } else {
            const unsigned unit = *hex4(text, i + 2);
            const std::optional<unsigned> next = text.compare(i + 6, 2, "\\u") == 0 ? hex4(text, i + 8) : std::nullopt;
            if (unit >= 0xD800 && unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
                i += 12;
            } else {
                if (unit >= 0xD800 && unit <= 0xDFFF) text.replace(i + 2, 4, "fffd");
                i += 6;
            }
        }
    }
    return i + 1;
}

// The text as the JSON reader accepts it. Both refused forms are rewritten
// without moving a byte, so the reader's offsets still point into the file
// and every value still ends where it ends there: a number becomes a zero of
// the same length ("0", "-0", "0e0", "0e00", ...; no field takes a number, so
// its value never matters), an unpaired surrogate becomes the replacement
// character.
std::string acceptableJson(std::string text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            i = replaceLoneSurrogates(text, i + 1);
            continue;
        }
        const size_t end = numberEnd(text, i);
        if (end == i) {
            ++i;
            continue;
        }
        const size_t length = end - i;
        text.replace(i, length, length == 1 ? "0" : length == 2 ? "-0" : "0e" + std::string(length - 2, '0'));
        i = end;
    }
    return text;
}

// Where the token after one that ended at from starts: past blanks and the
// "," or ":" between two tokens.
size_t nextToken(std::string_view text, size_t from) {
    while (from < text.size() && isJsonBlank(text[from])) ++from;
    if (from < text.size() && (text[from] == ',' || text[from] == ':')) {
        ++from;
        while (from < text.size() && isJsonBlank(text[from])) ++from;
    }
    return from;
}

// What the decoder does with a value of kind at place, for a member that sets
// field.
JsonEffect effectOf(JsonPlace place, std::optional<size_t> field, JsonKind kind) {
    switch (place) {
        case JsonPlace::Root:
        case JsonPlace::PostsElement: return kind == JsonKind::Object ? JsonEffect::Takes : JsonEffect::WrongKind;
        case JsonPlace::CopyRawElement: return kind == JsonKind::String ? JsonEffect::Takes : JsonEffect::WrongKind;
        case JsonPlace::ConfigMember:
            if (field == postsField || field == copyRawField) {
                if (kind == JsonKind::Array) return JsonEffect::Fills;
                return kind == JsonKind::Null ? JsonEffect::Empties : JsonEffect::WrongKind;
            }
            [[fallthrough]];
        case JsonPlace::PostMember:
            if (!field) return JsonEffect::Ignored;
            if (kind == JsonKind::String) return JsonEffect::Takes;
            return kind == JsonKind::Null ? JsonEffect::Keeps : JsonEffect::WrongKind;
        case JsonPlace::Skipped: return JsonEffect::Ignored;
    }
    return JsonEffect::Ignored;
}

// Where the values inside an object or an array that the decoder reads stand.
JsonPlace placeInside(const JsonValue& opened) {
    if (opened.effect == JsonEffect::Takes)
        return opened.place == JsonPlace::Root ? JsonPlace::ConfigMember : JsonPlace::PostMember;
    if (opened.effect == JsonEffect::Fills)
        return opened.field == postsField ? JsonPlace::PostsElement : JsonPlace::CopyRawElement;
    return JsonPlace::Skipped;
}

// Turns the reader's events into the walk's: keeps the containers it is in,
// the key whose value comes next and where the last token ended.
class Walk : public rj::BaseReaderHandler<rj::UTF8<>, Walk> {
  public:
    Walk(std::string_view text, const rj::MemoryStream& stream, ConfigJsonVisitor& visitor)
        : text_(text), stream_(stream), visitor_(visitor) {}

    bool Key(const char* name, rj::SizeType length, bool) {
        const TextSpan key{nextToken(text_, lastEnd_), stream_.Tell()};
        lastEnd_ = key.end;
        const JsonPlace place = inside();
        if (place != JsonPlace::ConfigMember && place != JsonPlace::PostMember) return true;
        const std::string_view member(name, length);
        field_ = place == JsonPlace::ConfigMember ? matchKey(configKeys, member) : matchKey(postKeys, member);
        visitor_.member({place, member, field_, key});
        return true;
    }

    bool String(const char* bytes, rj::SizeType length, bool) {
        return scalar(JsonKind::String, std::string_view(bytes, length));
    }
    bool Null() { return scalar(JsonKind::Null); }
    bool Bool(bool) { return scalar(JsonKind::Boolean); }
    // Numbers of every form.
    bool Default() { return scalar(JsonKind::Number); }
    bool StartObject() { return open(JsonKind::Object); }
    bool StartArray() { return open(JsonKind::Array); }
    bool EndObject(rj::SizeType) { return close(); }
    bool EndArray(rj::SizeType) { return close(); }

  private:
    JsonPlace inside() const { return open_.empty() ? JsonPlace::Root : placeInside(open_.back()); }

    JsonValue valueAt(JsonKind kind, TextSpan span) {
        const JsonPlace place = inside();
        const std::optional<size_t> field =
            place == JsonPlace::ConfigMember || place == JsonPlace::PostMember ? field_ : std::nullopt;
        field_.reset();
        return {place, field, kind, effectOf(place, field, kind), span, {}};
    }

    bool scalar(JsonKind kind, std::string_view text = {}) {
        const TextSpan span{nextToken(text_, lastEnd_), stream_.Tell()};
        lastEnd_ = span.end;
        JsonValue value = valueAt(kind, span);
        value.text = text;
        visitor_.value(value);
        return true;
    }

    // The iterative reader reports a bracket before it takes it.
    bool open(JsonKind kind) {
        const size_t at = stream_.Tell();
        lastEnd_ = at + 1;
        open_.push_back(valueAt(kind, {at, at + 1}));
        visitor_.value(open_.back());
        return true;
    }

    bool close() {
        const size_t at = stream_.Tell();
        lastEnd_ = at + 1;
        JsonValue closed = open_.back();
        open_.pop_back();
        field_.reset();
        closed.span.end = at + 1;
        visitor_.end(closed);
        return true;
    }

    std::string_view text_;
    const rj::MemoryStream& stream_;
    ConfigJsonVisitor& visitor_;
    std::vector<JsonValue> open_;  // the objects and arrays the walk is inside of
    std::optional<size_t> field_;  // what the member whose value comes next sets
    size_t lastEnd_ = 0;
};

// Whether c can start a JSON value.
bool startsValue(char c) { return std::string_view("\"{[-0123456789tfn").find(c) != std::string_view::npos; }

// Where the mistake behind a reader's error at offset lies. A comma too many
// shows where the closing bracket after it stands, a comma missing where the
// next member or element starts, both often a line further down: the place
// is moved back to the comma, or to where the comma belongs.
size_t mistakeAt(std::string_view text, rj::ParseErrorCode code, size_t offset) {
    if (offset >= text.size()) return offset;
    size_t before = offset;
    while (before > 0 && isJsonBlank(text[before - 1])) --before;
    const char next = text[offset];
    const bool afterComma = before > 0 && text[before - 1] == ',';
    if (afterComma && ((code == rj::kParseErrorObjectMissName && next == '}') ||
                       (code == rj::kParseErrorValueInvalid && next == ']')))
        return before - 1;
    if ((code == rj::kParseErrorObjectMissCommaOrCurlyBracket && next == '"') ||
        (code == rj::kParseErrorArrayMissCommaOrSquareBracket && startsValue(next)))
        return before;
    return offset;
}

JsonError jsonError(std::string_view text, rj::ParseErrorCode code, size_t offset) {
    JsonError error{rj::GetParseError_En(code), mistakeAt(text, code, std::min(offset, text.size()))};
    const std::string_view before = text.substr(0, error.offset);
    const size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    for (size_t i = lineStart; i < before.size(); ++i)
        if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) ++error.column;
    error.line += static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    error.byteOrderMark = text.starts_with("\xEF\xBB\xBF");
    return error;
}

}  // namespace

std::string describeJsonError(const JsonError& error) {
    return (error.byteOrderMark ? "the file starts with a byte-order mark; " : "") + error.reason + " (line " +
           std::to_string(error.line) + ", column " + std::to_string(error.column) + ", offset " +
           std::to_string(error.offset) + ")";
}

std::optional<JsonError> walkConfigJson(std::string_view text, ConfigJsonVisitor& visitor) {
    const std::string acceptable = acceptableJson(std::string(text));
    rj::MemoryStream stream(acceptable.data(), acceptable.size());
    Walk walk(text, stream, visitor);
    rj::Reader reader;
    // Iterative parsing keeps deep nesting off the call stack.
    const rj::ParseResult result = reader.Parse<rj::kParseIterativeFlag>(stream, walk);
    if (!result) return jsonError(text, result.Code(), result.Offset());
    // The reader takes a NUL byte for the end of the text: whatever follows
    // one is more than a single value.
    if (stream.Tell() != text.size()) return jsonError(text, rj::kParseErrorDocumentRootNotSingular, stream.Tell());
    return std::nullopt;
}

namespace {

class WrongKindFinder : public ConfigJsonVisitor {
  public:
    std::optional<std::string> found;

    void member(const JsonMember& m) override { name_ = inQuotes(m.name); }

    void value(const JsonValue& v) override {
        // Posts are counted as the decoder lists them: a list given again starts afresh.
        if (v.place == JsonPlace::ConfigMember && v.field == postsField) post_ = 0;
        if (v.place == JsonPlace::PostsElement) ++post_;
        if (found || v.effect != JsonEffect::WrongKind) return;
        switch (v.place) {
            case JsonPlace::Root: found = "the configuration"; return;
            case JsonPlace::PostMember: found = "post " + std::to_string(post_) + ": " + name_; return;
            case JsonPlace::PostsElement: found = "an element of \"posts\""; return;
            case JsonPlace::CopyRawElement: found = "an element of \"copyRaw\""; return;
            default: found = name_; return;
        }
    }

  private:
    std::string name_;
    size_t post_ = 0;
};

}  // namespace

std::optional<std::string> firstWrongKind(std::string_view text) {
    WrongKindFinder finder;
    walkConfigJson(text, finder);
    return finder.found;
}
