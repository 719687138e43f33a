// Adds a post to arbitrary configuration texts. Input: one byte whose lowest
// bit asks for the first place, the post's name up to a line feed, then the
// text. The edit is either refused, or its result decodes to the configuration
// of the text with exactly that post more and nothing else changed; it only
// ever removes blanks, and the checked edit gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "site/config_edit.h"
#include "site/readConfig.h"

namespace {

bool onlyBlanks(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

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
