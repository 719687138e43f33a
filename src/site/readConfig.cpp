/*
 * Decodes the JSON configuration text into a Config and holds the one such value that readConfig
 * fills. walkConfigJson parses the text and tells a visitor of the values it meets; the visitor
 * here stores them through accessors that take a field index. Decoding fills a local object, and
 * the shared one is replaced only after success, so a failed load leaves the former values
 * standing. The slash after the posts folder is added once decoding is over, so decodeConfig by
 * itself gives that value as written.
 */
#include "site/readConfig.h"

#include <new>
#include <string_view>

#include "core/errors.h"
#include "core/files.h"
#include "core/utf8.h"
#include "site/config_json.h"

Config config;

std::string* configText(Config& c, size_t field) {
    // The order must match configKeys, because field is an index there: an entry moved here alone
    // would receive another key's value. The two lists have the indices 8 and 9, past these eight
    // entries, and so give nullptr.
    std::string* texts[] = {&c.Title,    &c.MetaImg,     &c.MetaDescr,     &c.RelativePath,
                            &c.PostsDir, &c.AbsoluteUrl, &c.IndexTemplate, &c.PostThumbTemplate};
    return field < std::size(texts) ? texts[field] : nullptr;
}

// The cast lets both overloads share one table; nothing is written through it, and the result is
// const again.
const std::string* configText(const Config& c, size_t field) { return configText(const_cast<Config&>(c), field); }

std::string* postText(Post& p, size_t field) {
    // In the order of postKeys, for the same reason as the table above.
    std::string* texts[] = {&p.Thumb, &p.Md, &p.MetaImg, &p.MetaDescr};
    return field < std::size(texts) ? texts[field] : nullptr;
}

const std::string* postText(const Post& p, size_t field) { return postText(const_cast<Post&>(p), field); }

namespace {

// Each byte that does not start a valid UTF-8 sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes) {
    std::string text;
    // A starting size only: a bad byte grows from one byte to three, so the text may outgrow it.
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Only the one bad byte is passed over, so a valid sequence right behind it is kept:
            // the byte FF followed by "a" gives U+FFFD and then "a".
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

// Applies each value the walk tells of as the decoder's rules say: the walk
// has already told which field it sets and whether its kind fits.
class ConfigDecoder : public ConfigJsonVisitor {
  public:
    explicit ConfigDecoder(Config& target) : target_(target) {}

    void value(const JsonValue& v) override {
        switch (v.place) {
            case JsonPlace::ConfigMember:
                // Relies on the walk reporting Takes for text members alone: at the index of a
                // list configText gives nullptr, which must not be dereferenced.
                if (v.effect == JsonEffect::Takes) *configText(target_, *v.field) = validUtf8(v.text);
                // The elements gathered so far go first, so a list given twice does not keep the
                // earlier one's elements in front of the later one's.
                if (v.effect == JsonEffect::Fills || v.effect == JsonEffect::Empties) {
                    if (v.field == postsField) target_.Posts.clear();
                    if (v.field == copyRawField) target_.CopyRaw.clear();
                }
                break;
            case JsonPlace::PostMember:
                // The post must already be in the list when its members arrive, so the walk has to
                // tell of the element before its members.
                if (v.effect == JsonEffect::Takes) *postText(target_.Posts.back(), *v.field) = validUtf8(v.text);
                break;
            // A list element of the wrong kind keeps its place, with an empty value.
            case JsonPlace::PostsElement: target_.Posts.emplace_back(); break;
            case JsonPlace::CopyRawElement:
                target_.CopyRaw.push_back(v.effect == JsonEffect::Takes ? validUtf8(v.text) : std::string());
                break;
            case JsonPlace::Root:
            case JsonPlace::Skipped: break;
        }
    }

  private:
    Config& target_;
};

void completePostsDir(Config& c) {
    // Paths are joined as inputDir + PostsDir + name: "posts" leads to "sitro-input/posts/a.md",
    // while an empty value must stay empty to give "sitro-input/a.md".
    if (!c.PostsDir.empty()) c.PostsDir += "/";
}

void appendList(std::string& out, const std::vector<std::string>& items) {
    out += "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
    out += "]";
}

}  // namespace

MaybeError decodeConfig(const std::string& path, const std::string& text, Config& decoded) {
    try {
        ConfigDecoder decoder(decoded);
        if (const std::optional<JsonError> error = walkConfigJson(text, decoder))
            return Error{"decode " + path + ": " + describeJsonError(*error)};
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return Error{"decode " + path + ": out of memory"};
    }
}

LoadedConfig loadConfig(const std::string& path, const std::string& text) {
    LoadedConfig loaded;
    loaded.error = decodeConfig(path, text, loaded.config);
    // Values decoded before the error are thrown away, so the caller gets an empty configuration
    // and not half of one.
    if (loaded.error)
        loaded.config = Config{};
    else
        completePostsDir(loaded.config);
    return loaded;
}

bool readConfig(const std::string& path) {
    const ReadResult file = tryReadFile(path);
    check(file.error);
    if (file.error) return false;
    // Nothing is assigned unless the whole text decodes.
    LoadedConfig loaded = loadConfig(path, file.text);
    check(loaded.error);
    // This replaces the whole list of posts, so pointers taken into the earlier config.Posts, such
    // as those in a SitePage, no longer hold.
    if (!loaded.error) config = std::move(loaded.config);
    return !loaded.error;
}

std::string formatConfig(const Config& c) {
    // Empty texts keep their blanks: an empty Config prints "{", eight blanks and then "[] []}".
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
