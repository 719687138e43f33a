#include "site/readConfig.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string_view>

#include "core/errors.h"
#include "core/files.h"
#include "core/utf8.h"

Config config;

namespace {

namespace rj = rapidjson;

// Each byte that does not start a valid UTF-8 sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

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
            folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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

std::string* configText(Config& c, size_t field) {
    std::string* texts[] = {&c.Title,    &c.MetaImg,     &c.MetaDescr,     &c.RelativePath,
                            &c.PostsDir, &c.AbsoluteUrl, &c.IndexTemplate, &c.PostThumbTemplate};
    return field < std::size(texts) ? texts[field] : nullptr;
}

std::string* postText(Post& p, size_t field) {
    std::string* texts[] = {&p.Thumb, &p.Md, &p.MetaImg, &p.MetaDescr};
    return field < std::size(texts) ? texts[field] : nullptr;
}

// Receives the decoder's events in document order, duplicates included, and
// applies each value that has the kind its field wants.
class ConfigDecoder : public rj::BaseReaderHandler<rj::UTF8<>, ConfigDecoder> {
  public:
    explicit ConfigDecoder(Config& target) : target_(target) {}

    bool Key(const char* name, rj::SizeType length, bool) {
        const std::string_view member(name, length);
        wanted_ = Wanted{};
        if (frame() == Frame::Config)
            wanted_ = configMember(member);
        else if (frame() == Frame::Post)
            wanted_.text = postMember(member);
        return true;
    }

    bool String(const char* bytes, rj::SizeType length, bool) {
        std::string text = validUtf8(std::string_view(bytes, length));
        if (frame() == Frame::CopyRaw)
            target_.CopyRaw.push_back(std::move(text));
        else if (inMember() && wanted_.text)
            *wanted_.text = std::move(text);
        else
            openElementSlot();
        return true;
    }

    bool Null() {
        if (inMember() && wanted_.list == List::Posts)
            target_.Posts.clear();
        else if (inMember() && wanted_.list == List::CopyRaw)
            target_.CopyRaw.clear();
        else
            openElementSlot();
        return true;
    }

    // Booleans and numbers: never the kind any field wants.
    bool Default() {
        openElementSlot();
        return true;
    }

    bool StartObject() {
        if (frame() == Frame::Root) {
            frames_.push_back(Frame::Config);
        } else if (frame() == Frame::Posts) {
            target_.Posts.emplace_back();
            frames_.push_back(Frame::Post);
        } else {
            openElementSlot();
            frames_.push_back(Frame::Skipped);
        }
        return true;
    }

    bool StartArray() {
        const bool member = frame() == Frame::Config;
        if (member && wanted_.list == List::Posts) {
            target_.Posts.clear();
            frames_.push_back(Frame::Posts);
        } else if (member && wanted_.list == List::CopyRaw) {
            target_.CopyRaw.clear();
            frames_.push_back(Frame::CopyRaw);
        } else {
            openElementSlot();
            frames_.push_back(Frame::Skipped);
        }
        return true;
    }

    bool EndObject(rj::SizeType) { return endContainer(); }
    bool EndArray(rj::SizeType) { return endContainer(); }

  private:
    // Where the decoder stands: the containers it is inside of.
    enum class Frame { Root, Config, Posts, Post, CopyRaw, Skipped };
    enum class List { None, Posts, CopyRaw };
    // What the member being decoded sets.
    struct Wanted {
        std::string* text = nullptr;
        List list = List::None;
    };

    Frame frame() const { return frames_.empty() ? Frame::Root : frames_.back(); }
    bool inMember() const { return frame() == Frame::Config || frame() == Frame::Post; }

    Wanted configMember(std::string_view name) {
        const std::optional<size_t> field = matchKey(configKeys, name);
        if (!field) return {};
        if (configKeys[*field] == "posts") return {nullptr, List::Posts};
        if (configKeys[*field] == "copyRaw") return {nullptr, List::CopyRaw};
        return {configText(target_, *field), List::None};
    }

    std::string* postMember(std::string_view name) {
        const std::optional<size_t> field = matchKey(postKeys, name);
        return field ? postText(target_.Posts.back(), *field) : nullptr;
    }

    // A list element of the wrong kind keeps its place, with an empty value.
    void openElementSlot() {
        if (frame() == Frame::Posts)
            target_.Posts.emplace_back();
        else if (frame() == Frame::CopyRaw)
            target_.CopyRaw.emplace_back();
    }

    bool endContainer() {
        frames_.pop_back();
        wanted_ = Wanted{};
        return true;
    }

    Config& target_;
    std::vector<Frame> frames_;
    Wanted wanted_;
};

}  // namespace

std::optional<size_t> matchConfigKey(std::string_view name) { return matchKey(configKeys, name); }

std::optional<size_t> matchPostKey(std::string_view name) { return matchKey(postKeys, name); }

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the four hex digits at i, if there are four.
std::optional<unsigned> hex4(std::string_view text, size_t i) {
    if (i + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(i, 4)) {
        if (hexDigit(c) < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(hexDigit(c));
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

}  // namespace

// Both refused forms are rewritten without moving a byte, so the decoder's
// offsets still point into the file and every value still ends where it ends
// there: a number becomes a zero of the same length ("0", "-0", "0e0",
// "0e00", ...; no field takes a number, so its value never matters), an
// unpaired surrogate becomes the replacement character.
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

namespace {

void appendList(std::string& out, const std::vector<std::string>& items) {
    out += "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
    out += "]";
}

// Where offset stands in text, as an editor shows it: line and column, both
// counted from 1, the column in characters (UTF-8 continuation bytes do not
// start one).
std::string position(std::string_view text, size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    size_t column = 1;
    for (size_t i = lineStart; i < before.size(); ++i)
        if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) ++column;
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ", offset " + std::to_string(offset);
}

MaybeError decode(const std::string& path, const std::string& text, Config& decoded) {
    ConfigDecoder decoder(decoded);
    const std::string acceptable = acceptableJson(text);
    rj::MemoryStream stream(acceptable.data(), acceptable.size());
    rj::Reader reader;
    // Iterative parsing keeps deep nesting off the call stack.
    rj::ParseResult result = reader.Parse<rj::kParseIterativeFlag>(stream, decoder);
    // The decoder takes a NUL byte for the end of the text: whatever follows
    // one is more than a single value.
    if (result && stream.Tell() != text.size())
        result = rj::ParseResult(rj::kParseErrorDocumentRootNotSingular, stream.Tell());
    if (result) return std::nullopt;
    // Editors that save a byte-order mark hide it: say why the first byte is wrong.
    const std::string mark = text.starts_with("\xEF\xBB\xBF") ? "the file starts with a byte-order mark; " : "";
    return Error{"decode " + path + ": " + mark + rj::GetParseError_En(result.Code()) + " (" +
                 position(text, result.Offset()) + ")"};
}

}  // namespace

MaybeError decodeConfig(const std::string& path, const std::string& text, Config& decoded) {
    try {
        return decode(path, text, decoded);
    } catch (const std::bad_alloc&) {
        return Error{"decode " + path + ": out of memory"};
    }
}

bool readConfig(const std::string& path) {
    const ReadResult file = tryReadFile(path);
    check(file.error);
    bool loaded = false;
    if (!file.error) {
        // Nothing is assigned unless the whole text decodes.
        Config decoded = config;
        const MaybeError error = decodeConfig(path, file.text, decoded);
        check(error);
        if (!error) config = std::move(decoded);
        loaded = !error;
    }
    completePostsDir(config);
    return loaded;
}

void completePostsDir(Config& c) {
    if (!c.PostsDir.empty()) c.PostsDir += "/";
}

std::string formatConfig(const Config& c) {
    std::string out = "{" + c.Title + " " + c.MetaImg + " " + c.MetaDescr + " " + c.RelativePath + " " + c.PostsDir +
                      " " + c.AbsoluteUrl + " " + c.IndexTemplate + " " + c.PostThumbTemplate + " ";
    std::vector<std::string> posts;
    for (const Post& p : c.Posts)
        posts.push_back("{" + p.Thumb + " " + p.Md + " " + p.MetaImg + " " + p.MetaDescr + "}");
    appendList(out, posts);
    out += " ";
    appendList(out, c.CopyRaw);
    return out + "}\n";
}
