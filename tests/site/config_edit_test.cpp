/*
 * Pins down, byte for byte, how addPost, removePost, renamePost and addCopyRaw edit the text of a
 * configuration. Each takes a name, used in messages, and the whole text, and returns a TextResult
 * with either the edited text or an error. The tests are mostly tables of text before and after
 * the edit, run by one loop that names the failing row. Many expected texts are cut from the input
 * around the edit, which shows that the other bytes stay put. Refusals are checked by their exact
 * message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "site/config_edit.h"

namespace {

// The last two fields are empty on purpose: a new entry still writes them out as "" and does not
// leave their keys away.
const Post added{"new.thumb.md", "new.md", "", ""};
// The same entry in the two one-line styles, with and without a blank after colons and commas. The
// style of the file being edited decides which one is expected.
const std::string addedOneLine = R"({"thumb": "new.thumb.md", "md": "new.md", "metaimg": "", "metadescr": ""})";
const std::string addedCompact = R"({"thumb":"new.thumb.md","md":"new.md","metaimg":"","metadescr":""})";

struct EditCase {
    const char* name;
    std::string before;
    PostPlace place;
    std::string after;
};

// The exact bytes of the edited file: the new entry takes the layout of the
// entry beside it, and nothing else in the file moves.
TEST(ConfigEdit, NewPostTakesTheLayoutOfItsNeighbours) {
    // The cases below cut this text by position: dropping the last 2 characters removes "]}", and
    // the 22 characters up to and including the "[" of posts are skipped to reach the first entry.
    const std::string compact =
        R"({"title":"T","posts":[{"thumb":"a.thumb.md","md":"a.md","metaimg":"","metadescr":""}]})";
    const std::string spaces =
        "{\n  \"title\": \"T\",\n  \"posts\": [\n    {\n      \"thumb\": \"a.thumb.md\",\n      \"md\": \"a.md\"\n    "
        "},\n"
        "    {\n      \"thumb\": \"b.thumb.md\",\n      \"md\": \"b.md\"\n    }\n  ],\n  \"copyRaw\": []\n}\n";
    // Starts at the brace without indentation, because the text joined before it supplies that.
    // Entries stand at four spaces and members at six, so the closing brace returns to four. All
    // four keys appear although the neighbours have only two.
    const std::string spacesEntry =
        "{\n      \"thumb\": \"new.thumb.md\",\n      \"md\": \"new.md\",\n      \"metaimg\": \"\","
        "\n      \"metadescr\": \"\"\n    }";
    const std::string tabs = "{\n\t\"posts\": [\n\t\t{\n\t\t\t\"md\": \"a.md\"\n\t\t}\n\t]\n}\n";
    const std::string tabsEntry =
        "{\n\t\t\t\"thumb\": \"new.thumb.md\",\n\t\t\t\"md\": \"new.md\",\n\t\t\t\"metaimg\": \"\","
        "\n\t\t\t\"metadescr\": \"\"\n\t\t}";
    // Here the neighbour puts "md" before "thumb", yet the expected entry starts with "thumb":
    // line ends and indentation are taken over, the order of keys is not.
    const std::string crlf =
        "{\r\n  \"posts\": [\r\n    {\r\n      \"md\": \"a.md\",\r\n      \"thumb\": \"a.thumb.md\"\r\n"
        "    }\r\n  ],\r\n  \"title\": \"T\"\r\n}\r\n";
    const std::string crlfEntry =
        "{\r\n      \"thumb\": \"new.thumb.md\",\r\n      \"md\": \"new.md\",\r\n      \"metaimg\": "
        "\"\",\r\n      \"metadescr\": \"\"\r\n    }";
    // The file is indented but its list is on one line, so the neighbouring entry and the file as
    // a whole suggest different layouts; the neighbour's wins.
    const std::string oneLineList = "{\n  \"title\": \"T\",\n  \"posts\": [{\"md\": \"a.md\"}, {\"md\": \"b.md\"}]\n}";
    // An empty list has no neighbour, so the indentation of the members decides: with posts at two
    // spaces, the entry goes to four and its keys to six; with unindented members, to two and
    // four. Blanks inside the empty brackets are replaced. Where posts occurs twice, in any letter
    // case, the last one that is a list gets the entry, so the value 7 is passed over.
    // Out-of-range numbers and lone surrogates elsewhere do not stop the edit.
    const EditCase cases[] = {
        {"compact, last", compact, PostPlace::Last, compact.substr(0, compact.size() - 2) + "," + addedCompact + "]}"},
        {"compact, first", compact, PostPlace::First,
         R"({"title":"T","posts":[)" + addedCompact + "," + compact.substr(22)},
        {"two spaces, last, posts not the last member", spaces, PostPlace::Last,
         spaces.substr(0, spaces.find("\n  ],")) + ",\n    " + spacesEntry + spaces.substr(spaces.find("\n  ],"))},
        {"two spaces, first", spaces, PostPlace::First,
         spaces.substr(0, spaces.find("{\n      \"thumb\": \"a")) + spacesEntry + ",\n    " +
             spaces.substr(spaces.find("{\n      \"thumb\": \"a"))},
        {"tabs, posts the only member", tabs, PostPlace::Last,
         "{\n\t\"posts\": [\n\t\t{\n\t\t\t\"md\": \"a.md\"\n\t\t},\n\t\t" + tabsEntry + "\n\t]\n}\n"},
        {"CRLF, posts the first member, last", crlf, PostPlace::Last,
         crlf.substr(0, crlf.find("\r\n  ],")) + ",\r\n    " + crlfEntry + crlf.substr(crlf.find("\r\n  ],"))},
        {"CRLF, first", crlf, PostPlace::First,
         "{\r\n  \"posts\": [\r\n    " + crlfEntry + ",\r\n    " + crlf.substr(crlf.find("{\r\n      \"md\""))},
        {"a list on one line in an indented file", oneLineList, PostPlace::Last,
         "{\n  \"title\": \"T\",\n  \"posts\": [{\"md\": \"a.md\"}, {\"md\": \"b.md\"}, " + addedOneLine + "]\n}"},
        {"empty, on lines of its own", "{\n  \"title\": \"T\",\n  \"posts\": []\n}", PostPlace::Last,
         "{\n  \"title\": \"T\",\n  \"posts\": [\n    " + spacesEntry + "\n  ]\n}"},
        {"empty with blanks inside, CRLF", "{\r\n  \"posts\": [ \r\n  ],\r\n  \"title\": \"T\"\r\n}", PostPlace::First,
         "{\r\n  \"posts\": [\r\n    " + crlfEntry + "\r\n  ],\r\n  \"title\": \"T\"\r\n}"},
        {"empty, unindented members", "{\n\"posts\": []\n}", PostPlace::Last,
         "{\n\"posts\": [\n  {\n    \"thumb\": \"new.thumb.md\",\n    \"md\": \"new.md\",\n    \"metaimg\": \"\",\n"
         "    \"metadescr\": \"\"\n  }\n]\n}"},
        {"empty, whole file on one line", R"({"posts": [], "title": "T"})", PostPlace::Last,
         R"({"posts": [)" + addedOneLine + R"(], "title": "T"})"},
        {"empty, compact", R"({"title":"T","posts":[]})", PostPlace::Last,
         R"({"title":"T","posts":[)" + addedCompact + "]}"},
        {"a later duplicate in other letters wins", R"({"posts": [{"md": "a.md"}], "POSTS": []})", PostPlace::Last,
         R"({"posts": [{"md": "a.md"}], "POSTS": [)" + addedOneLine + "]}"},
        {"a later value of the wrong kind is ignored", R"({"Posts": [{"md": "a.md"}], "posts": 7})", PostPlace::Last,
         R"({"Posts": [{"md": "a.md"}, )" + addedOneLine + R"(], "posts": 7})"},
        {"forms the reader refuses stay as they were", R"({"n": 1e999, "s": "\udc00", "posts": []})", PostPlace::Last,
         R"({"n": 1e999, "s": "\udc00", "posts": [)" + addedOneLine + "]}"},
    };
    for (const EditCase& c : cases) {
        const TextResult result = addPost("sitro.json", c.before, added, c.place);
        // The message is read through the error only when the check fails, because gtest evaluates
        // what is streamed only then; on success there is no error to read from.
        EXPECT_FALSE(result.error) << c.name << ": " << result.error->message;
        EXPECT_EQ(result.text, c.after) << c.name;
    }
}

TEST(ConfigEdit, FileNamesAreWrittenAsJsonStrings) {
    // Covers the characters that JSON must escape: a quote, a backslash, a tab and a line break.
    // The C++ literal holds one backslash before ".thumb.md"; the raw string expected below holds
    // the two that JSON writes for it.
    const Post quoted{"say \"hi\"\\.thumb.md", "tab\there.md", "", "line\nbreak"};
    const TextResult result = addPost("sitro.json", R"({"posts": []})", quoted, PostPlace::Last);
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_EQ(
        result.text,
        R"({"posts": [{"thumb": "say \"hi\"\\.thumb.md", "md": "tab\there.md", "metaimg": "", "metadescr": "line\nbreak"}]})");
}

TEST(ConfigEdit, RefusesWhatItCannotEditUnambiguously) {
    // "decode" messages are for text that is not valid JSON, "edit" messages for valid JSON with
    // no clear place for the post. Offsets count from 0 and columns from 1, so the stray comma at
    // offset 12 is column 13. The NUL is appended to a std::string because a plain literal would
    // be cut short there; it sits at offset 13 and must not pass for the end of the text. Only a
    // top-level "posts" counts, and null gets advice of its own.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {R"({"posts": [],})", "decode sitro.json: Missing a name for object member. (line 1, column 13, offset 12)"},
        {"", "decode sitro.json: The document is empty. (line 1, column 1, offset 0)"},
        {std::string(R"({"posts": []})") + '\0' + "x",
         "decode sitro.json: The document root must not be followed by other values. (line 1, column 14, offset 13)"},
        {R"([{"posts": []}])", "edit sitro.json: the top-level value is not an object"},
        {R"({"title": "T", "nested": {"posts": []}})",
         "edit sitro.json: there is no \"posts\" list to add the post to"},
        {R"({"posts": "a.md"})", "edit sitro.json: there is no \"posts\" list to add the post to"},
        {R"({"posts": [], "posts": null})", "edit sitro.json: \"posts\" is null; write [] there to start the list"},
    };
    for (const auto& c : cases) {
        const TextResult result = addPost("sitro.json", c.text, added, PostPlace::Last);
        // Must be an ASSERT, since the next line reads through the error and would do so on an
        // empty one.
        ASSERT_TRUE(result.error) << c.text;
        EXPECT_EQ(result.error->message, c.message);
        // A refusal hands back no text at all, so a partly edited configuration cannot be taken
        // from the result.
        EXPECT_EQ(result.text, "");
    }
    // The byte 0xff never occurs in UTF-8. The configuration itself is fine here, so the refusal
    // comes from the post's own names.
    const Post invalid{"\xff.thumb.md", "\xff.md", "", ""};
    const TextResult result = addPost("sitro.json", R"({"posts": []})", invalid, PostPlace::Last);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message, "edit sitro.json: a post's file names and texts must be valid UTF-8");
}

// Removing, renaming and listing a raw copy touch only the bytes of that
// entry and what sets it off; every layout edits alike.
TEST(ConfigEdit, RemovesRenamesAndAddsRawCopies) {
    // The middle entry has its keys in the order "md", "thumb", and the outer two have no "thumb",
    // so a removal or rename that rewrote entries in a fixed form would show up in the comparison.
    const std::string lines = "{\n  \"posts\": [\n    {\"md\": \"a.md\"},\n    {\"md\": \"b.md\", \"thumb\": \"b.thumb.md\"},"
                              "\n    {\"md\": \"c.md\"}\n  ]\n}\n";
    // Only the two file names matter to a rename: the empty last fields must not add "metaimg" or
    // "metadescr" keys to the entry.
    const Post renamedB{"n.thumb.md", "n.md", "", ""};
    // Positions count from 0. Removing the last entry also takes the comma before it, and removing
    // the only one leaves "[]" without the blanks. When "MD" and "md" both occur, the later value
    // is the one in force and the only one renamed. A missing copyRaw is added after the last
    // member at the members' indentation, with the comma that member now needs. The edits are
    // std::function because the rename rows capture renamedB, which a plain function pointer could
    // not hold.
    const struct {
        const char* name;
        std::string before;
        std::function<TextResult(const std::string&)> edit;
        std::string after;
    } cases[] = {
        {"remove the first", lines, [](const std::string& t) { return removePost("c", t, 0); },
         "{\n  \"posts\": [\n    {\"md\": \"b.md\", \"thumb\": \"b.thumb.md\"},\n    {\"md\": \"c.md\"}\n  ]\n}\n"},
        {"remove one between", lines, [](const std::string& t) { return removePost("c", t, 1); },
         "{\n  \"posts\": [\n    {\"md\": \"a.md\"},\n    {\"md\": \"c.md\"}\n  ]\n}\n"},
        {"remove the last", lines, [](const std::string& t) { return removePost("c", t, 2); },
         "{\n  \"posts\": [\n    {\"md\": \"a.md\"},\n    {\"md\": \"b.md\", \"thumb\": \"b.thumb.md\"}\n  ]\n}\n"},
        {"remove the only one", R"({"posts": [ {"md": "a.md"} ], "title": "T"})",
         [](const std::string& t) { return removePost("c", t, 0); }, R"({"posts": [], "title": "T"})"},
        {"rename both files in place", lines, [&](const std::string& t) { return renamePost("c", t, 1, renamedB); },
         "{\n  \"posts\": [\n    {\"md\": \"a.md\"},\n    {\"md\": \"n.md\", \"thumb\": \"n.thumb.md\"},"
         "\n    {\"md\": \"c.md\"}\n  ]\n}\n"},
        {"rename the value the decoder takes", R"({"posts": [{"MD": "x.md", "md": "b.md", "thumb": "b.thumb.md"}]})",
         [&](const std::string& t) { return renamePost("c", t, 0, renamedB); },
         R"({"posts": [{"MD": "x.md", "md": "n.md", "thumb": "n.thumb.md"}]})"},
        {"raw copy after the last", R"({"posts": [], "copyRaw": ["a", "b"]})",
         [](const std::string& t) { return addCopyRaw("c", t, "r/x.html"); },
         R"({"posts": [], "copyRaw": ["a", "b", "r/x.html"]})"},
        {"raw copy in an empty list", "{\"copyRaw\":[ ],\"posts\":[]}",
         [](const std::string& t) { return addCopyRaw("c", t, "r/x.html"); }, R"({"copyRaw":["r/x.html"],"posts":[]})"},
        {"raw copy as a new member", "{\n  \"title\": \"T\",\n  \"posts\": []\n}\n",
         [](const std::string& t) { return addCopyRaw("c", t, "r/x.html"); },
         "{\n  \"title\": \"T\",\n  \"posts\": [],\n  \"copyRaw\": [\"r/x.html\"]\n}\n"},
        {"raw copy as a new member of one", "{\n\t\"posts\": []\n}", [](const std::string& t) { return addCopyRaw("c", t, "q\""); },
         "{\n\t\"posts\": [],\n\t\"copyRaw\": [\"q\\\"\"]\n}"},
    };
    for (const auto& c : cases) {
        const TextResult result = c.edit(c.before);
        EXPECT_FALSE(result.error) << c.name << ": " << result.error->message;
        EXPECT_EQ(result.text, c.after) << c.name;
    }

    // Messages count posts from 1 while the calls count from 0, so index 0 is reported as "post
    // 1". An "md" that is a number is not replaced by text. A copyRaw of null is refused, although
    // an absent one is created.
    const struct {
        std::function<TextResult()> edit;
        std::string message;
    } refused[] = {
        {[] { return removePost("c", R"({"posts": []})", 0); }, "edit c: there is no post 1 in \"posts\""},
        {[] { return renamePost("c", R"({"posts": [{"md": 7}]})", 0, Post{"", "n.md", "", ""}); },
         "edit c: post 1 has no \"md\" text to rename"},
        {[] { return addCopyRaw("c", R"({"posts": [], "copyRaw": null})", "x"); },
         "edit c: \"copyRaw\" is null; write [] there to start the list"},
    };
    for (const auto& c : refused) {
        const TextResult result = c.edit();
        // Stops the test before the message is read through a missing error; the expected message
        // tells which row failed.
        ASSERT_TRUE(result.error) << c.message;
        EXPECT_EQ(result.error->message, c.message);
    }
}

}  // namespace
