// Edits arbitrary configuration texts. Input: one byte, the post's name up to
// a line feed, then the text. Bits 1 and 2 of the byte choose the edit.
// Adding a post (0; the lowest bit asks for the first place) is either
// refused, or its result decodes to the configuration of the text with
// exactly that post more and nothing else changed; it only ever removes
// blanks, and the checked edit gives the same bytes. Removing a listed post
// (1), renaming one to a plain name (2) and adding a raw copy (3) check
// their own results; they may never be refused for a text that decodes,
// except for a raw copy where "copyRaw" is null or no member stands beside it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "site/config_edit.h"
#include "site/readConfig.h"

namespace {

bool onlyBlanks(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool plainName(std::string_view name) {
    return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
}

int otherEdit(int edit, const std::string& name, const std::string& text) {
    Config before;
    if (decodeConfig("sitro.json", text, before)) return 0;
    if (edit == 3) {
        const TextResult added = addCopyRaw("sitro.json", text, name);
        if (added.error && added.error->message.find("is null") == std::string::npos &&
            added.error->message.find("no member") == std::string::npos &&
            added.error->message.find("not an object") == std::string::npos && plainName(name))
            std::abort();
        return 0;
    }
    if (before.Posts.empty()) return 0;
    const size_t index = name.size() % before.Posts.size();
    if (edit == 1 && removePost("sitro.json", text, index).error) std::abort();
    if (edit == 2 && plainName(name) && !before.Posts[index].Md.empty()) {
        Post renamed = before.Posts[index];
        renamed.Md = name + ".md";
        if (!renamed.Thumb.empty()) renamed.Thumb = name + ".thumb.md";
        if (renamePost("sitro.json", text, index, renamed).error) std::abort();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const PostPlace place = (data[0] & 1) ? PostPlace::First : PostPlace::Last;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t lineEnd = rest.find('\n');
    if (lineEnd == std::string_view::npos) return 0;
    const std::string name(rest.substr(0, lineEnd));
    const std::string text(rest.substr(lineEnd + 1));
    const Post post{name + ".thumb.md", name + ".md", "", ""};
    if (const int edit = (data[0] >> 1) & 3; edit != 0) return otherEdit(edit, name, text);

    const TextEditResult insertion = postInsertion("sitro.json", text, post, place);
    if (insertion.error) return 0;
    const TextEdit& edit = insertion.edit;
    if (edit.at > text.size() || edit.removed > text.size() - edit.at) std::abort();
    if (!onlyBlanks(std::string_view(text).substr(edit.at, edit.removed))) std::abort();

    Config before, after;
    if (decodeConfig("sitro.json", text, before)) std::abort();  // an edit of a text that does not decode
    const std::string edited = applyEdit(text, edit);
    if (decodeConfig("sitro.json", edited, after)) std::abort();
    before.Posts.insert(place == PostPlace::First ? before.Posts.begin() : before.Posts.end(), post);
    if (after != before) std::abort();

    const TextResult checked = addPost("sitro.json", text, post, place);
    if (checked.error || checked.text != edited) std::abort();
    return 0;
}
