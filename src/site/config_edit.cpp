#include "site/config_edit.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace rj = rapidjson;

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

struct Span {
    size_t begin = 0, end = 0;  // [begin, end)
};

// What shows how an object is laid out: its first member, where the second
// begins and where the last ends.
struct ObjectLayout {
    size_t members = 0;
    Span firstKey, firstValue;
    size_t secondKeyBegin = 0, lastValueEnd = 0;

    void key(Span at) {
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
    Span value;
    bool object = false;
    ObjectLayout layout;
    // Where the value of each post member stands, the later one of a member
    // given twice, as the decoder takes it.
    std::array<std::optional<Span>, postKeys.size()> fields{};
};

// A list given to a member named like "posts" or "copyRaw": where its
// brackets and elements stand, and where the member's key begins.
struct PostsList {
    size_t keyBegin = 0, open = 0, close = 0;
    std::vector<Element> elements;
};

enum class Found { Nothing, Null, List };

constexpr size_t postsField = 8, copyRawField = 9;
static_assert(configKeys[postsField] == "posts" && configKeys[copyRawField] == "copyRaw");

// Follows the reader's events as the configuration decoder does, and keeps
// the lists that the decoder would fill: for "posts" and for "copyRaw", the
// last list or null given to a member of the top-level object whose name
// matches.
class PostsLocator : public rj::BaseReaderHandler<rj::UTF8<>, PostsLocator> {
  public:
    PostsLocator(std::string_view text, const rj::MemoryStream& stream) : text_(text), stream_(stream) {}

    bool Key(const char* name, rj::SizeType length, bool) {
        const Span key{nextToken(text_, lastEnd_), stream_.Tell()};
        lastEnd_ = key.end;
        Frame& frame = frames_.back();
        if (frame.role == Role::Root) {
            const std::optional<size_t> field = matchConfigKey(std::string_view(name, length));
            listMember_ = field == postsField || field == copyRawField ? field : std::nullopt;
            listKeyBegin_ = key.begin;
        }
        if (frame.role == Role::Element) postMember_ = matchPostKey(std::string_view(name, length));
        frame.layout.key(key);
        return true;
    }
    bool Null() { return scalar(Kind::Null); }
    bool Default() { return scalar(Kind::Other); }
    bool String(const char*, rj::SizeType, bool) { return scalar(Kind::String); }
    bool StartObject() { return start(Kind::Object); }
    bool StartArray() { return start(Kind::Array); }
    bool EndObject(rj::SizeType) { return end(); }
    bool EndArray(rj::SizeType) { return end(); }

    bool rootIsObject = false;
    ObjectLayout rootLayout;
    // Indexed by list: 0 for "posts", 1 for "copyRaw".
    Found found[2] = {Found::Nothing, Found::Nothing};
    PostsList lists[2];

  private:
    enum class Kind { Object, Array, Null, String, Other };
    enum class Role { Root, List, Element, Other };
    struct Frame {
        Role role;
        ObjectLayout layout{};
    };

    static size_t listIndex(size_t field) { return field == postsField ? 0 : 1; }

    bool scalar(Kind kind) {
        const Span value{nextToken(text_, lastEnd_), stream_.Tell()};
        lastEnd_ = value.end;
        valueBegins(value.begin, kind);
        if (kind == Kind::String && !frames_.empty() && frames_.back().role == Role::Element && postMember_)
            candidate_.elements.back().fields[*postMember_] = value;
        valueEnds(value.end);
        return true;
    }

    // The iterative reader reports a bracket before it takes it.
    size_t bracketAt() const { return stream_.Tell(); }

    bool start(Kind kind) {
        const size_t at = bracketAt();
        lastEnd_ = at + 1;
        frames_.push_back({valueBegins(at, kind)});
        return true;
    }

    bool end() {
        const size_t at = bracketAt();
        lastEnd_ = at + 1;
        const Frame done = frames_.back();
        frames_.pop_back();
        if (done.role == Role::List) {
            candidate_.close = at;
            const size_t list = listIndex(candidateField_);
            lists[list] = std::move(candidate_);
            candidate_ = {};
            found[list] = Found::List;
        } else if (done.role == Role::Element) {
            candidate_.elements.back().layout = done.layout;
        } else if (done.role == Role::Root) {
            rootLayout = done.layout;
        }
        valueEnds(at + 1);
        return true;
    }

    // Notes a value that begins at at; gives the role of the container it
    // opens, if it opens one.
    Role valueBegins(size_t at, Kind kind) {
        if (frames_.empty()) {
            rootIsObject = kind == Kind::Object;
            return rootIsObject ? Role::Root : Role::Other;
        }
        Frame& parent = frames_.back();
        if (parent.role == Role::Root || parent.role == Role::Element) parent.layout.valueBegins(at);
        if (parent.role == Role::Root && listMember_) {
            if (kind == Kind::Null) found[listIndex(*listMember_)] = Found::Null;
            if (kind == Kind::Array) {
                candidate_ = {listKeyBegin_, at, 0, {}};
                candidateField_ = *listMember_;
                return Role::List;
            }
        }
        if (parent.role == Role::List) {
            candidate_.elements.push_back({{at, at}, kind == Kind::Object, {}, {}});
            if (kind == Kind::Object && candidateField_ == postsField) return Role::Element;
        }
        return Role::Other;
    }

    void valueEnds(size_t at) {
        if (frames_.empty()) return;
        Frame& parent = frames_.back();
        if (parent.role == Role::Root || parent.role == Role::Element) parent.layout.valueEnds(at);
        if (parent.role == Role::List) candidate_.elements.back().value.end = at;
    }

    std::string_view text_;
    const rj::MemoryStream& stream_;
    std::vector<Frame> frames_;
    size_t lastEnd_ = 0;
    std::optional<size_t> listMember_, postMember_;
    size_t listKeyBegin_ = 0, candidateField_ = postsField;
    PostsList candidate_;
};

// The blanks of a new post entry: after "{", between key and value, between
// members, before "}".
struct EntryStyle {
    std::string open, colon, between, close;
};

std::string slice(std::string_view text, size_t begin, size_t end) {
    return std::string(text.substr(begin, end - begin));
}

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
        style.between = "," + (style.open.empty() ? std::string(endsInBlank(style.colon) ? " " : "") : style.open);
    return style;
}

std::optional<std::string> entryText(const Post& post, const EntryStyle& style) {
    const std::string* values[] = {&post.Thumb, &post.Md, &post.MetaImg, &post.MetaDescr};
    std::string entry = "{" + style.open;
    for (size_t i = 0; i < postKeys.size(); ++i) {
        const std::optional<std::string> value = jsonString(*values[i]);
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
        return "," + (before.empty() ? std::string(endsInBlank(style.colon) ? " " : "") : before);
    const size_t from = lineBreak > 0 && before[lineBreak - 1] == '\r' ? lineBreak - 1 : lineBreak;
    return "," + before.substr(from);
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

}  // namespace

std::optional<std::string> jsonString(std::string_view text) {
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

namespace {

// Where the lists of a configuration's text stand, once the text is read as
// the decoder reads it; the text as the reader takes it, offsets unchanged.
struct Located {
    std::string acceptable;
    bool rootIsObject = false;
    ObjectLayout rootLayout;
    Found found[2] = {Found::Nothing, Found::Nothing};
    PostsList lists[2];
    MaybeError error;
};

Located locate(const std::string& path, const std::string& text) {
    Located located;
    located.acceptable = acceptableJson(text);
    rj::MemoryStream stream(located.acceptable.data(), located.acceptable.size());
    PostsLocator locator(located.acceptable, stream);
    rj::Reader reader;
    rj::ParseResult result = reader.Parse<rj::kParseIterativeFlag>(stream, locator);
    // A NUL byte ends the text for the reader: whatever follows it is more.
    if (result && stream.Tell() != text.size())
        result = rj::ParseResult(rj::kParseErrorDocumentRootNotSingular, stream.Tell());
    if (!result) {
        located.error = editError(path, std::string("not valid JSON: ") + rj::GetParseError_En(result.Code()) +
                                            " (offset " + std::to_string(result.Offset()) + ")");
        return located;
    }
    if (!locator.rootIsObject) {
        located.error = editError(path, "the top-level value is not an object");
        return located;
    }
    located.rootIsObject = true;
    located.rootLayout = locator.rootLayout;
    for (size_t list = 0; list < 2; ++list) {
        located.found[list] = locator.found[list];
        located.lists[list] = std::move(locator.lists[list]);
    }
    return located;
}

// The posts list of a located text, or why there is none to edit.
MaybeError postsListProblem(const std::string& path, const Located& located) {
    if (located.found[0] == Found::Nothing) return editError(path, "there is no \"posts\" list to add the post to");
    if (located.found[0] == Found::Null) return editError(path, "\"posts\" is null; write [] there to start the list");
    return std::nullopt;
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
    if (found.located.found[0] != Found::List || index >= found.located.lists[0].elements.size() ||
        index >= found.before.Posts.size())
        found.error = editError(path, "there is no post " + std::to_string(index + 1) + " in \"posts\"");
    return found;
}

}  // namespace

TextEditResult postInsertion(const std::string& path, const std::string& text, const Post& post, PostPlace place) {
    const Located located = locate(path, text);
    if (located.error) return {{}, located.error};
    if (MaybeError problem = postsListProblem(path, located)) return {{}, problem};
    const PostsList& list = located.lists[0];
    const std::string& acceptable = located.acceptable;
    const std::optional<TextEdit> edit = list.elements.empty()
                                             ? fillEmptyList(acceptable, list, located.rootLayout, post)
                                             : extendList(acceptable, list, located.rootLayout, post, place);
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
    const PostsList& list = found.located.lists[0];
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
    const std::vector<Element>& elements = found.located.lists[0].elements;
    const Post& old = found.before.Posts[index];
    std::vector<TextEdit> edits;
    for (const auto& [field, oldName, newName] :
         {std::tuple{size_t{0}, &old.Thumb, &renamed.Thumb}, std::tuple{size_t{1}, &old.Md, &renamed.Md}}) {
        if (*oldName == *newName) continue;
        const std::optional<Span> at = elements[index].fields[field];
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
    const std::string_view acceptable = located.acceptable;
    const ObjectLayout& root = located.rootLayout;
    const PostsList& list = located.lists[1];
    TextEdit edit;
    if (located.found[1] == Found::Null) {
        return {"", editError(path, "\"copyRaw\" is null; write [] there to start the list")};
    } else if (located.found[1] == Found::List && list.elements.empty()) {
        edit = {list.open + 1, list.close - list.open - 1, *value};
    } else if (located.found[1] == Found::List) {
        const EntryStyle style = oneLineStyle(acceptable, root);
        edit = {list.elements.back().value.end, 0, elementSeparator(acceptable, list, style) + *value};
    } else if (root.members == 0) {
        return {"", editError(path, "the configuration has no member to set \"copyRaw\" beside")};
    } else {
        // A new last member, set off as the first two are, or on a line of
        // its own when the first one starts a line.
        std::string separator;
        if (root.members >= 2) {
            separator = slice(acceptable, root.firstValue.end, root.secondKeyBegin);
        } else if (const std::optional<LineStart> line = lineStartOf(acceptable, root.firstKey.begin)) {
            separator = "," + line->lineBreak + line->indent;
        } else {
            separator = endsInBlank(slice(acceptable, root.firstKey.end, root.firstValue.begin)) ? ", " : ",";
        }
        const std::string colon = slice(acceptable, root.firstKey.end, root.firstValue.begin);
        edit = {root.lastValueEnd, 0, separator + "\"copyRaw\"" + colon + "[" + *value + "]"};
    }
    Config expected = before;
    expected.CopyRaw.push_back(entry);
    return readBack(path, applyEdit(text, edit), expected, "one \"copyRaw\" entry more");
}
