// The configuration as sitro-check reads it: the same decoder for what sitro
// takes from the file, and a second pass over the file's members for what it
// skips without a word, each with the line where it stands.

#include <algorithm>
#include <string_view>
#include <utility>

#include "check/findings.h"
#include "core/text.h"
#include "site/config_json.h"
#include "site/site.h"

namespace {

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

const char* kindName(JsonKind kind) {
    switch (kind) {
        case JsonKind::String: return "a string";
        case JsonKind::Null: return "null";
        case JsonKind::Boolean: return "a boolean";
        case JsonKind::Number: return "a number";
        case JsonKind::Object: return "an object";
        case JsonKind::Array: return "an array";
    }
    return "";
}

// Follows the walk through the file's members and notes what the decoder
// skips and where each field it takes stands.
class MemberReader : public ConfigJsonVisitor {
  public:
    MemberReader(const std::string& path, const std::string& text, ConfigCheck& out)
        : path_(path), lines_(indexLines(text)), out_(out) {}

    void member(const JsonMember& m) override {
        keyLine_ = lineOf(lines_, m.key.begin);
        keyName_ = m.name;
        if (m.field) return;
        if (m.place == JsonPlace::ConfigMember)
            unknown(inQuotes(m.name), nearestKey(configKeys, m.name));
        else
            unknown(postNumber() + inQuotes(m.name), nearestKey(postKeys, m.name));
    }

    void value(const JsonValue& v) override {
        switch (v.place) {
            case JsonPlace::Root:
                if (v.effect == JsonEffect::Takes) return;
                notObject_ = true;
                report(1, std::string("the configuration is ") + kindName(v.kind) +
                              ", not an object; sitro reads nothing from it");
                return;
            case JsonPlace::ConfigMember: return configMember(v);
            case JsonPlace::PostMember: return postMember(v);
            case JsonPlace::PostsElement: return postElement(v);
            case JsonPlace::CopyRawElement: return copyRawElement(v);
            case JsonPlace::Skipped: return;
        }
    }

    // Whether the text is some other value than an object.
    bool notObject() const { return notObject_; }

  private:
    // The line where a list element starts.
    size_t lineOfElement(const JsonValue& v) const { return lineOf(lines_, v.span.begin); }

    void report(size_t line, std::string message) { out_.findings.push_back({path_, line, std::move(message)}); }

    void unknown(const std::string& what, std::string_view nearest) {
        report(keyLine_, what + ": unknown member, did you mean " + inQuotes(nearest) + "?");
    }

    // How the messages about the members of the post being read begin.
    std::string postNumber() const { return "post " + std::to_string(out_.lines.posts.size()) + ": "; }

    void wrongKind(size_t line, const std::string& what, JsonKind kind, const char* wanted, const std::string& effect) {
        report(line, what + ": " + kindName(kind) + " where " + wanted + " belongs; " + effect);
    }

    void configMember(const JsonValue& v) {
        switch (v.effect) {
            case JsonEffect::Fills:
            case JsonEffect::Empties:
                if (v.effect == JsonEffect::Fills) out_.lines.fields[*v.field] = keyLine_;
                if (v.field == postsField) clearPosts();
                if (v.field == copyRawField) out_.lines.copyRaw.clear();
                return;
            case JsonEffect::Takes: out_.lines.fields[*v.field] = keyLine_; return;
            case JsonEffect::WrongKind: {
                const bool list = v.field == postsField || v.field == copyRawField;
                return wrongKind(keyLine_, inQuotes(keyName_), v.kind, list ? "an array" : "a string",
                                 "sitro skips it");
            }
            case JsonEffect::Keeps:
            case JsonEffect::Ignored: return;
        }
    }

    void postMember(const JsonValue& v) {
        if (v.effect == JsonEffect::Takes)
            out_.lines.postFields.back()[*v.field] = keyLine_;
        else if (v.effect == JsonEffect::WrongKind)
            wrongKind(keyLine_, postNumber() + inQuotes(keyName_), v.kind, "a string", "sitro skips it");
    }

    // Every element of the list of posts is a post, an empty one when it is
    // not an object.
    void postElement(const JsonValue& v) {
        const size_t line = lineOfElement(v);
        out_.lines.posts.push_back(line);
        out_.lines.postFields.emplace_back();
        out_.lines.postObjects.push_back(v.effect == JsonEffect::Takes);
        if (v.effect != JsonEffect::Takes)
            wrongKind(line, "post " + std::to_string(out_.lines.posts.size()), v.kind, "an object",
                      "sitro makes it a post with every member empty");
    }

    // An element that is not a string, or an empty one, names the input
    // folder itself, which sitro refuses to publish.
    void copyRawElement(const JsonValue& v) {
        const size_t line = lineOfElement(v);
        out_.lines.copyRaw.push_back(line);
        const std::string what = "\"copyRaw\" entry " + std::to_string(out_.lines.copyRaw.size());
        const std::string effect = "sitro refuses it, since it names all of " + inputDir;
        if (v.effect != JsonEffect::Takes)
            wrongKind(line, what, v.kind, "a string", effect);
        else if (v.text.empty())
            report(line, what + " is empty; " + effect);
    }

    void clearPosts() {
        out_.lines.posts.clear();
        out_.lines.postFields.clear();
        out_.lines.postObjects.clear();
    }

    const std::string& path_;
    const LineIndex lines_;
    ConfigCheck& out_;
    size_t keyLine_ = 1;
    std::string keyName_;  // as the file writes it
    bool notObject_ = false;
};

}  // namespace

ConfigCheck checkConfig(const std::string& path, const std::string& text) {
    ConfigCheck out;
    MemberReader reader(path, text, out);
    if (const std::optional<JsonError> error = walkConfigJson(text, reader)) {
        out.findings = {{path, error->line, "not well-formed JSON, so sitro reads nothing from it: " + error->reason}};
        out.lines = {};
        return out;
    }
    LoadedConfig loaded = loadConfig(path, text);
    out.wellFormed = !reader.notObject() && !loaded.error;
    out.config = std::move(loaded.config);
    return out;
}
