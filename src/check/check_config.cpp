// The configuration as sitro-check reads it: the same decoder for what sitro
// takes from the file, and a second pass over the file's members for what it
// skips without a word, each with the line where it stands.

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "check/findings.h"
#include "core/html_scan.h"
#include "site/site.h"

namespace {

namespace rj = rapidjson;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How many bytes must be inserted, deleted or replaced to turn a into b,
// without regard to letter case.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t replaced = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            diagonal = row[j];
            row[j] = std::min({replaced, row[j] + 1, row[j - 1] + 1});
        }
    }
    return row[b.size()];
}

// The key nearest to name; the earlier one of two equally near.
template <size_t N>
std::string_view nearestKey(const std::array<std::string_view, N>& keys, std::string_view name) {
    return *std::min_element(keys.begin(), keys.end(), [&](std::string_view a, std::string_view b) {
        return editDistance(name, a) < editDistance(name, b);
    });
}

enum class Kind { String, Null, Boolean, Number, Object, Array };

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::String: return "a string";
        case Kind::Null: return "null";
        case Kind::Boolean: return "a boolean";
        case Kind::Number: return "a number";
        case Kind::Object: return "an object";
        case Kind::Array: return "an array";
    }
    return "";
}

std::string inQuotes(std::string_view name) { return std::string(1, '"').append(name).append(1, '"'); }

// Follows the decoder through the file's members, in the same frames, and
// notes what it skips and where each field it takes stands.
class MemberReader : public rj::BaseReaderHandler<rj::UTF8<>, MemberReader> {
  public:
    MemberReader(const std::string& path, const std::string& text, const rj::MemoryStream& stream, ConfigCheck& out)
        : path_(path), lines_(indexLines(text)), stream_(stream), out_(out) {}

    bool Key(const char* name, rj::SizeType length, bool) {
        const std::string_view member(name, length);
        keyLine_ = here();
        keyName_ = member;
        field_.reset();
        if (frame() == Frame::Config) {
            field_ = matchConfigKey(member);
            if (!field_) unknown(inQuotes(member), nearestKey(configKeys, member));
        } else if (frame() == Frame::Post) {
            field_ = matchPostKey(member);
            if (!field_) unknown(postNumber() + inQuotes(member), nearestKey(postKeys, member));
        }
        return true;
    }

    bool String(const char*, rj::SizeType length, bool) {
        enter(Kind::String, length == 0);
        return true;
    }
    bool Null() { return enter(Kind::Null), true; }
    bool Bool(bool) { return enter(Kind::Boolean), true; }
    bool Default() { return enter(Kind::Number), true; }
    bool StartObject() { return frames_.push_back(enter(Kind::Object)), true; }
    bool StartArray() { return frames_.push_back(enter(Kind::Array)), true; }
    bool EndObject(rj::SizeType) { return frames_.pop_back(), field_.reset(), true; }
    bool EndArray(rj::SizeType) { return frames_.pop_back(), field_.reset(), true; }

    // Whether the text is some other value than an object.
    bool notObject() const { return notObject_; }

  private:
    enum class Frame { Root, Config, Posts, Post, CopyRaw, Skipped };

    Frame frame() const { return frames_.empty() ? Frame::Root : frames_.back(); }

    // The line of the token just read.
    size_t here() const { return lineOf(lines_, stream_.Tell() == 0 ? 0 : stream_.Tell() - 1); }

    void report(size_t line, std::string message) { out_.findings.push_back({path_, line, std::move(message)}); }

    void unknown(const std::string& what, std::string_view nearest) {
        report(keyLine_, what + ": unknown member, did you mean " + inQuotes(nearest) + "?");
    }

    // How the messages about the members of the post being read begin.
    std::string postNumber() const { return "post " + std::to_string(out_.lines.posts.size()) + ": "; }

    void wrongKind(size_t line, const std::string& what, Kind kind, const char* wanted, const std::string& effect) {
        report(line, what + ": " + kindName(kind) + " where " + wanted + " belongs; " + effect);
    }

    // Takes one value of the given kind where the reader stands; returns the
    // frame its contents are read in when it is an object or an array.
    Frame enter(Kind kind, bool empty = false) {
        const Frame inside = frame();
        const std::optional<size_t> field = std::exchange(field_, std::nullopt);
        switch (inside) {
            case Frame::Root:
                if (kind == Kind::Object) return Frame::Config;
                notObject_ = true;
                report(1, std::string("the configuration is ") + kindName(kind) +
                              ", not an object; sitro reads nothing from it");
                return Frame::Skipped;
            case Frame::Config: return configMember(field, kind);
            case Frame::Post: return postMember(field, kind);
            case Frame::Posts: return postElement(kind);
            case Frame::CopyRaw: return copyRawElement(kind, empty);
            case Frame::Skipped: return Frame::Skipped;
        }
        return Frame::Skipped;
    }

    Frame configMember(std::optional<size_t> field, Kind kind) {
        if (!field) return Frame::Skipped;
        const std::string_view key = configKeys[*field];
        const bool list = key == "posts" || key == "copyRaw";
        if (kind == Kind::Null) {
            if (key == "posts") clearPosts();
            if (key == "copyRaw") out_.lines.copyRaw.clear();
            return Frame::Skipped;
        }
        if (list && kind == Kind::Array) {
            out_.lines.fields[*field] = keyLine_;
            if (key == "posts") clearPosts();
            if (key == "copyRaw") out_.lines.copyRaw.clear();
            return key == "posts" ? Frame::Posts : Frame::CopyRaw;
        }
        if (!list && kind == Kind::String) {
            out_.lines.fields[*field] = keyLine_;
            return Frame::Skipped;
        }
        wrongKind(keyLine_, inQuotes(keyName_), kind, list ? "an array" : "a string", "sitro skips it");
        return Frame::Skipped;
    }

    Frame postMember(std::optional<size_t> field, Kind kind) {
        if (!field || kind == Kind::Null) return Frame::Skipped;
        if (kind == Kind::String)
            out_.lines.postFields.back()[*field] = keyLine_;
        else
            wrongKind(keyLine_, postNumber() + inQuotes(keyName_), kind, "a string", "sitro skips it");
        return Frame::Skipped;
    }

    // Every element of the list of posts is a post, an empty one when it is
    // not an object.
    Frame postElement(Kind kind) {
        out_.lines.posts.push_back(here());
        out_.lines.postFields.emplace_back();
        out_.lines.postObjects.push_back(kind == Kind::Object);
        if (kind == Kind::Object) return Frame::Post;
        wrongKind(here(), "post " + std::to_string(out_.lines.posts.size()), kind, "an object",
                  "sitro makes it a post with every member empty");
        return Frame::Skipped;
    }

    // An element that is not a string, or an empty one, names the input
    // folder itself, which sitro refuses to publish.
    Frame copyRawElement(Kind kind, bool empty) {
        out_.lines.copyRaw.push_back(here());
        const std::string what = "\"copyRaw\" entry " + std::to_string(out_.lines.copyRaw.size());
        const std::string effect = "sitro refuses it, since it names all of " + inputDir;
        if (kind != Kind::String)
            wrongKind(here(), what, kind, "a string", effect);
        else if (empty)
            report(here(), what + " is empty; " + effect);
        return Frame::Skipped;
    }

    void clearPosts() {
        out_.lines.posts.clear();
        out_.lines.postFields.clear();
        out_.lines.postObjects.clear();
    }

    const std::string& path_;
    const LineIndex lines_;
    const rj::MemoryStream& stream_;
    ConfigCheck& out_;
    std::vector<Frame> frames_;
    std::optional<size_t> field_;
    size_t keyLine_ = 1;
    std::string keyName_;  // as the file writes it
    bool notObject_ = false;
};

}  // namespace

ConfigCheck checkConfig(const std::string& path, const std::string& text) {
    ConfigCheck out;
    const std::string acceptable = acceptableJson(text);
    rj::MemoryStream stream(acceptable.data(), acceptable.size());
    MemberReader reader(path, text, stream, out);
    rj::Reader json;
    rj::ParseResult result = json.Parse<rj::kParseIterativeFlag>(stream, reader);
    // As for the decoder, a NUL byte ends the text and whatever follows it is
    // more than a single value.
    if (result && stream.Tell() != text.size())
        result = rj::ParseResult(rj::kParseErrorDocumentRootNotSingular, stream.Tell());
    if (!result) {
        const size_t line = lineOf(indexLines(text), std::min(result.Offset(), text.size()));
        out.findings = {{path, line,
                         std::string("not well-formed JSON, so sitro reads nothing from it: ") +
                             rj::GetParseError_En(result.Code())}};
        out.lines = {};
        return out;
    }
    out.wellFormed = !reader.notObject() && !decodeConfig(path, text, out.config);
    completePostsDir(out.config);
    return out;
}
