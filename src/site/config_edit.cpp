#include "site/config_edit.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "site/config_json.h"

namespace {

namespace rj = rapidjson;

// What shows how an object is laid out: its first member, where the second
// begins and where the last ends.
struct ObjectLayout {
    size_t members = 0;
    TextSpan firstKey, firstValue;
    size_t secondKeyBegin = 0, lastValueEnd = 0;

    void key(TextSpan at) {
        if (members == 0) firstKey = at;
        if (members == 1) secondKeyBegin = at.begin;
    }
    void valueBegins(size_t at) {
        if (members == 0) firstValue.begin = at;
    }
    void valueEnds(size_t at) {
        if (members == 0) firstValue.end = at;
        lastValueEnd = at;
        ++members;
    }
};

struct Element {
    TextSpan value;
    bool object = false;
    ObjectLayout layout;
    // Where the text of each post member stands, the later one of a member
    // given twice, as the decoder takes it.
    std::array<std::optional<TextSpan>, postKeys.size()> fields{};
};

// A list given to a member named like "posts" or "copyRaw": where its
// brackets and elements stand, and where the member's key begins.
struct PostsList {
    size_t keyBegin = 0, open = 0, close = 0;
    std::vector<Element> elements;
};

enum class Found { Nothing, Null, List };

// Follows the walk as the configuration decoder does, and keeps the lists
// that the decoder would fill: for "posts" and for "copyRaw", the last list
// or null given to a member of the top-level object that sets it.
class PostsLocator : public ConfigJsonVisitor {
  public:
    void member(const JsonMember& m) override {
        if (m.place == JsonPlace::ConfigMember) {
            rootLayout.key(m.key);
            keyBegin_ = m.key.begin;
        } else {
            element_.layout.key(m.key);
        }
    }

    void value(const JsonValue& v) override {
        if (v.place == JsonPlace::Root) rootIsObject = v.kind == JsonKind::Object;
        if (v.place == JsonPlace::ConfigMember) rootLayout.valueBegins(v.span.begin);
        if (v.place == JsonPlace::PostMember) element_.layout.valueBegins(v.span.begin);
        if (v.place == JsonPlace::ConfigMember && v.field == postsField && v.effect == JsonEffect::Empties)
            found = Found::Null;
        if (v.place == JsonPlace::ConfigMember && v.field == postsField && v.effect == JsonEffect::Fills)
            candidate_ = {keyBegin_, v.span.begin, 0, {}};
        if (v.place == JsonPlace::PostsElement)
            element_ = {{v.span.begin, v.span.begin}, v.kind == JsonKind::Object, {}, {}};
        if (v.place == JsonPlace::PostMember && v.field && v.effect == JsonEffect::Takes)
            element_.fields[*v.field] = v.span;
        if (v.place == JsonPlace::ConfigMember && v.field == copyRawField && v.effect == JsonEffect::Empties)
            copyRawFound = Found::Null;
        if (v.place == JsonPlace::ConfigMember && v.field == copyRawField && v.effect == JsonEffect::Fills)
            copyRawCandidate_ = {keyBegin_, v.span.begin, 0, {}};
        if (v.kind != JsonKind::Object && v.kind != JsonKind::Array) valueEnds(v);
    }

    void end(const JsonValue& v) override {
        if (v.place == JsonPlace::ConfigMember && v.field == postsField && v.effect == JsonEffect::Fills) {
            candidate_.close = v.span.end - 1;
            posts = std::move(candidate_);
            candidate_ = {};
            found = Found::List;
        }
        if (v.place == JsonPlace::ConfigMember && v.field == copyRawField && v.effect == JsonEffect::Fills) {
            copyRawCandidate_.close = v.span.end - 1;
            copyRaw = std::move(copyRawCandidate_);
            copyRawCandidate_ = {};
            copyRawFound = Found::List;
        }
        valueEnds(v);
    }

    Found found = Found::Nothing, copyRawFound = Found::Nothing;
    bool rootIsObject = false;
    ObjectLayout rootLayout;
    PostsList posts, copyRaw;

  private:
    void valueEnds(const JsonValue& v) {
        if (v.place == JsonPlace::ConfigMember) rootLayout.valueEnds(v.span.end);
        if (v.place == JsonPlace::PostMember) element_.layout.valueEnds(v.span.end);
        if (v.place == JsonPlace::PostsElement) {
            element_.value.end = v.span.end;
            candidate_.elements.push_back(element_);
        }
        if (v.place == JsonPlace::CopyRawElement) copyRawCandidate_.elements.push_back({v.span, false, {}, {}});
    }

    Element element_;      // the element of the posts list being read
    size_t keyBegin_ = 0;  // of the last member of the configuration
    PostsList candidate_, copyRawCandidate_;
};

// The blanks of a new post entry: after "{", between key and value, between
// members, before "}".
struct EntryStyle {
    std::string open, colon, between, close;
};

std::string slice(std::string_view text, size_t begin, size_t end) {
    return std::string(text.substr(begin, end - begin));
}

// A comma and the blanks after it, appended in pieces: GCC 12 takes
// "," + std::string for an overlapping copy here (a false -Wrestrict warning).
std::string commaThen(std::string_view blanks) { return std::string(",").append(blanks); }

bool endsInBlank(std::string_view s) { return !s.empty() && (s.back() == ' ' || s.back() == '\t'); }

// One line, with the spacing the file uses after its first key.
EntryStyle oneLineStyle(std::string_view text, const ObjectLayout& root) {
    EntryStyle style;
    style.colon = slice(text, root.firstKey.end, root.firstValue.begin);
    style.between = endsInBlank(style.colon) ? ", " : ",";
    return style;
}

// The blanks of an object already in the list, copied as they are.
EntryStyle styleOf(std::string_view text, const Element& neighbour, const ObjectLayout& root) {
    if (!neighbour.object || neighbour.layout.members == 0) return oneLineStyle(text, root);
    const ObjectLayout& layout = neighbour.layout;
    EntryStyle style;
    style.open = slice(text, neighbour.value.begin + 1, layout.firstKey.begin);
    style.colon = slice(text, layout.firstKey.end, layout.firstValue.begin);
    style.close = slice(text, layout.lastValueEnd, neighbour.value.end - 1);
    if (layout.members >= 2)
        style.between = slice(text, layout.firstValue.end, layout.secondKeyBegin);
    else
        style.between = commaThen(style.open.empty() ? (endsInBlank(style.colon) ? " " : "") : style.open);
    return style;
}

std::optional<std::string> entryText(const Post& post, const EntryStyle& style) {
    std::string entry = "{" + style.open;
    for (size_t i = 0; i < postKeys.size(); ++i) {
        const std::optional<std::string> value = jsonString(*postText(post, i));
        if (!value) return std::nullopt;
        entry += (i ? style.between : "") + *jsonString(postKeys[i]) + style.colon + *value;
    }
    return entry + style.close + "}";
}

// What goes between two elements of a list that holds some.
std::string elementSeparator(std::string_view text, const PostsList& list, const EntryStyle& style) {
    const std::vector<Element>& elements = list.elements;
    if (elements.size() >= 2) return slice(text, elements[0].value.end, elements[1].value.begin);
    const std::string before = slice(text, list.open + 1, elements[0].value.begin);
    const size_t lineBreak = before.rfind('\n');
    if (lineBreak == std::string::npos)
        return commaThen(before.empty() ? (endsInBlank(style.colon) ? " " : "") : before);
    const size_t from = lineBreak > 0 && before[lineBreak - 1] == '\r' ? lineBreak - 1 : lineBreak;
    return commaThen(std::string_view(before).substr(from));
}

// The indentation of the line the key at keyBegin starts, with the line break
// before it; nothing when something else stands before the key on its line.
struct LineStart {
    std::string lineBreak, indent;
};

std::optional<LineStart> lineStartOf(std::string_view text, size_t keyBegin) {
    size_t i = keyBegin;
    while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
    if (i == 0 || text[i - 1] != '\n') return std::nullopt;
    const bool crlf = i >= 2 && text[i - 2] == '\r';
    return LineStart{crlf ? "\r\n" : "\n", slice(text, i, keyBegin)};
}

// An empty list gets its first entry on lines of its own, one level deeper
// than the "posts" key, when that key starts a line; else on the key's line.
std::optional<TextEdit> fillEmptyList(std::string_view text, const PostsList& list, const ObjectLayout& root,
                                      const Post& post) {
    const TextEdit replaceInside{list.open + 1, list.close - list.open - 1, ""};
    const std::optional<LineStart> line = lineStartOf(text, list.keyBegin);
    if (!line) {
        const std::optional<std::string> entry = entryText(post, oneLineStyle(text, root));
        if (!entry) return std::nullopt;
        return TextEdit{replaceInside.at, replaceInside.removed, *entry};
    }
    const std::string unit = line->indent.empty() ? "  " : line->indent;
    const std::string element = line->lineBreak + line->indent + unit, member = element + unit;
    EntryStyle style = oneLineStyle(text, root);
    style.open = member;
    style.between = "," + member;
    style.close = element;
    const std::optional<std::string> entry = entryText(post, style);
    if (!entry) return std::nullopt;
    return TextEdit{replaceInside.at, replaceInside.removed, element + *entry + line->lineBreak + line->indent};
}

// A list that holds elements gets the new entry beside its first or last one,
// laid out like that one and set off as the first two are set off.
std::optional<TextEdit> extendList(std::string_view text, const PostsList& list, const ObjectLayout& root,
                                   const Post& post, PostPlace place) {
    const Element& neighbour = place == PostPlace::Last ? list.elements.back() : list.elements.front();
    const EntryStyle style = styleOf(text, neighbour, root);
    const std::optional<std::string> entry = entryText(post, style);
    if (!entry) return std::nullopt;
    const std::string separator = elementSeparator(text, list, style);
    if (place == PostPlace::Last) return TextEdit{neighbour.value.end, 0, separator + *entry};
    return TextEdit{neighbour.value.begin, 0, *entry + separator};
}

Error editError(const std::string& path, std::string_view what) {
    return Error{"edit " + path + ": " + std::string(what)};
}

// Where the lists of a configuration's text stand, as the decoder reads them.
struct Located {
    bool rootIsObject = false;
    ObjectLayout rootLayout;
    Found found = Found::Nothing, copyRawFound = Found::Nothing;
    PostsList posts, copyRaw;
    MaybeError error;
};

Located locate(const std::string& path, const std::string& text) {
    PostsLocator locator;
    Located located;
    if (const std::optional<JsonError> error = walkConfigJson(text, locator)) {
        located.error = editError(path, "not valid JSON: " + describeJsonError(*error));
        return located;
    }
    if (!locator.rootIsObject) {
        located.error = editError(path, "the top-level value is not an object");
        return located;
    }
    located.rootIsObject = true;
    located.rootLayout = locator.rootLayout;
    located.found = locator.found;
    located.copyRawFound = locator.copyRawFound;
    located.posts = std::move(locator.posts);
    located.copyRaw = std::move(locator.copyRaw);
    return located;
}

// edited, once it has been decoded again and found to hold exactly the
// configuration expected.
TextResult readBack(const std::string& path, std::string edited, const Config& expected, std::string_view change) {
    Config after;
    if (decodeConfig(path, edited, after) || after != expected)
        return {"", editError(path, "the edited file would not read back as the same configuration with " +
                                        std::string(change) + ", so it was left as it was")};
    return {std::move(edited), std::nullopt};
}

// The text with several edits that touch apart, given in the order of the text.
std::string applyEdits(std::string_view text, const std::vector<TextEdit>& edits) {
    std::string result(text);
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) result = applyEdit(result, *edit);
    return result;
}

// The configuration of text and where its lists stand, once the posts list
// is found to hold a post at index.
struct PostInText {
    Config before;
    Located located;
    MaybeError error;
};

PostInText locatePost(const std::string& path, const std::string& text, size_t index) {
    PostInText found;
    if ((found.error = decodeConfig(path, text, found.before))) return found;
    found.located = locate(path, text);
    if ((found.error = found.located.error)) return found;
    if (found.located.found != Found::List || index >= found.located.posts.elements.size() ||
        index >= found.before.Posts.size())
        found.error = editError(path, "there is no post " + std::to_string(index + 1) + " in \"posts\"");
    return found;
}

}  // namespace

std::optional<std::string> jsonString(std::string_view text) {
    // Checked here, whole: the writer's own check reads a sequence cut short
    // at the end of the text past that end.
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) return std::nullopt;
        i += length;
    }
    rj::StringBuffer buffer;
    rj::Writer<rj::StringBuffer, rj::UTF8<>, rj::UTF8<>, rj::CrtAllocator, rj::kWriteValidateEncodingFlag> writer(
        buffer);
    if (!writer.String(text.data(), static_cast<rj::SizeType>(text.size()))) return std::nullopt;
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string applyEdit(std::string_view text, const TextEdit& edit) {
    std::string result(text.substr(0, edit.at));
    result += edit.inserted;
    result += text.substr(edit.at + edit.removed);
    return result;
}

TextEditResult postInsertion(const std::string& path, const std::string& text, const Post& post, PostPlace place) {
    const Located located = locate(path, text);
    if (located.error) return {{}, located.error};
    if (located.found == Found::Nothing) return {{}, editError(path, "there is no \"posts\" list to add the post to")};
    if (located.found == Found::Null)
        return {{}, editError(path, "\"posts\" is null; write [] there to start the list")};
    const PostsList& list = located.posts;
    const std::optional<TextEdit> edit = list.elements.empty()
                                             ? fillEmptyList(text, list, located.rootLayout, post)
                                             : extendList(text, list, located.rootLayout, post, place);
    if (!edit) return {{}, editError(path, "a post's file names and texts must be valid UTF-8")};
    return {*edit, std::nullopt};
}

TextResult addPost(const std::string& path, const std::string& text, const Post& post, PostPlace place) {
    Config before;
    if (MaybeError error = decodeConfig(path, text, before)) return {"", error};
    TextEditResult insertion = postInsertion(path, text, post, place);
    if (insertion.error) return {"", insertion.error};
    Config expected = before;
    expected.Posts.insert(place == PostPlace::First ? expected.Posts.begin() : expected.Posts.end(), post);
    return readBack(path, applyEdit(text, insertion.edit), expected, "one post more");
}

TextResult removePost(const std::string& path, const std::string& text, size_t index) {
    const PostInText found = locatePost(path, text, index);
    if (found.error) return {"", found.error};
    const PostsList& list = found.located.posts;
    const std::vector<Element>& elements = list.elements;
    // The post goes with the separator that sets it off from its neighbour.
    TextEdit edit;
    if (elements.size() == 1)
        edit = {list.open + 1, list.close - list.open - 1, ""};
    else if (index + 1 < elements.size())
        edit = {elements[index].value.begin, elements[index + 1].value.begin - elements[index].value.begin, ""};
    else
        edit = {elements[index - 1].value.end, elements[index].value.end - elements[index - 1].value.end, ""};
    Config expected = found.before;
    expected.Posts.erase(expected.Posts.begin() + static_cast<std::ptrdiff_t>(index));
    return readBack(path, applyEdit(text, edit), expected, "that post less");
}

TextResult renamePost(const std::string& path, const std::string& text, size_t index, const Post& renamed) {
    const PostInText found = locatePost(path, text, index);
    if (found.error) return {"", found.error};
    const std::vector<Element>& elements = found.located.posts.elements;
    const Post& old = found.before.Posts[index];
    std::vector<TextEdit> edits;
    for (const auto& [field, oldName, newName] :
         {std::tuple{size_t{0}, &old.Thumb, &renamed.Thumb}, std::tuple{size_t{1}, &old.Md, &renamed.Md}}) {
        if (*oldName == *newName) continue;
        const std::optional<TextSpan> at = elements[index].fields[field];
        const std::optional<std::string> value = jsonString(*newName);
        if (!at || !value)
            return {"", editError(path, "post " + std::to_string(index + 1) + " has no \"" +
                                            std::string(postKeys[field]) + "\" text to rename")};
        edits.push_back({at->begin, at->end - at->begin, *value});
    }
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.at < b.at; });
    Config expected = found.before;
    expected.Posts[index].Thumb = renamed.Thumb;
    expected.Posts[index].Md = renamed.Md;
    return readBack(path, applyEdits(text, edits), expected, "that post's files renamed");
}

TextResult addCopyRaw(const std::string& path, const std::string& text, const std::string& entry) {
    Config before;
    if (MaybeError error = decodeConfig(path, text, before)) return {"", error};
    const Located located = locate(path, text);
    if (located.error) return {"", located.error};
    const std::optional<std::string> value = jsonString(entry);
    if (!value) return {"", editError(path, "a \"copyRaw\" entry must be valid UTF-8")};
    const ObjectLayout& root = located.rootLayout;
    const PostsList& list = located.copyRaw;
    TextEdit edit;
    if (located.copyRawFound == Found::Null) {
        return {"", editError(path, "\"copyRaw\" is null; write [] there to start the list")};
    } else if (located.copyRawFound == Found::List && list.elements.empty()) {
        edit = {list.open + 1, list.close - list.open - 1, *value};
    } else if (located.copyRawFound == Found::List) {
        edit = {list.elements.back().value.end, 0, elementSeparator(text, list, oneLineStyle(text, root)) + *value};
    } else if (root.members == 0) {
        return {"", editError(path, "the configuration has no member to set \"copyRaw\" beside")};
    } else {
        // A new last member, set off as the first two are, or on a line of
        // its own when the first one starts a line.
        const std::string colon = slice(text, root.firstKey.end, root.firstValue.begin);
        std::string separator;
        if (root.members >= 2)
            separator = slice(text, root.firstValue.end, root.secondKeyBegin);
        else if (const std::optional<LineStart> line = lineStartOf(text, root.firstKey.begin))
            separator = commaThen(line->lineBreak + line->indent);
        else
            separator = endsInBlank(colon) ? ", " : ",";
        edit = {root.lastValueEnd, 0, separator + "\"copyRaw\"" + colon + "[" + *value + "]"};
    }
    Config expected = before;
    expected.CopyRaw.push_back(entry);
    return readBack(path, applyEdit(text, edit), expected, "one \"copyRaw\" entry more");
}
