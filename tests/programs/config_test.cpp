// How the configuration file is decoded, seen through the configuration dump.

#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace site_test;

// The dump of a configuration whose texts are the given ones, the rest empty.
std::string dumpOf(std::vector<std::string> texts, const std::string& posts = "[]", const std::string& copyRaw = "[]") {
    // Pads a short list with empty texts, so a case lists only those up to the last one it needs.
    // Each text is followed by a space even when empty: {"T"} yields "{T", eight spaces, then "[]
    // []}" and a newline. The order is title, metaimg, metadescr, relativePath, postsDir,
    // absoluteurl, indexTemplate, postThumbTemplate.
    texts.resize(8);
    std::string dump = "{";
    for (const std::string& text : texts) dump += text + " ";
    return dump + posts + " " + copyRaw + "}\n";
}

// Keeps the messages that contain the given text, in their order; an empty result means that
// nothing was reported about it.
std::vector<std::string> messagesAbout(const std::string& err, const std::string& what) {
    std::vector<std::string> found;
    for (const std::string& message : failureMessages(err))
        if (message.find(what) != std::string::npos) found.push_back(message);
    return found;
}

struct DecodeCase {
    const char* name;
    std::string json;
    std::string dump;
};

// The configurations here name templates and posts that are not in the folder, so the build may
// complain about those; the test therefore checks only the start of the output and the messages
// about sitro.json, not the exit status.
TEST(ReadConfig, DecodesWhatFitsAndSilentlySkipsTheRest) {
    // A post is dumped as {thumb md metaImg metaDescr}, so one with only "md":"m" becomes "{ m
    // }". List elements are parted by one space, and a skipped element stays as an empty text:
    // ["a",1,null,{},[],"b"] has four empty ones between a and b, hence five spaces. A repeated
    // list replaces the earlier one instead of adding to it. In the invalid UTF-8 row each bad
    // byte gets its own replacement character, so the cut-off pair e2 82 gives two.
    const DecodeCase cases[] = {
        {"every field, keys in any letter case",
         R"({"Title":"T","METAIMG":"i","metaDescr":"d","RelativePath":"/r","POSTSDIR":"p",)"
         R"("absoluteurl":"u","IndexTemplate":"x","postthumbtemplate":"y",)"
         R"("Posts":[{"Thumb":"t","MD":"m","MetaImg":"pi","METADESCR":"pd"}],"COPYRAW":["c"]})",
         dumpOf({"T", "i", "d", "/r", "p/", "u", "x", "y"}, "[{t m pi pd}]", "[c]")},
        {"unknown members, nested ones too",
         R"({"title":"T","extra":{"title":"no"},"more":[1,{"posts":[]}],"posts":[{"md":"m","x":"y"}]})",
         dumpOf({"T"}, "[{ m  }]")},
        {"values of the wrong kind",
         R"({"title":7,"metaimg":true,"metadescr":{"a":"b"},"relativePath":["x"],)"
         R"("posts":[{"md":"a.md","thumb":1}],"copyRaw":"c"})",
         dumpOf({}, "[{ a.md  }]")},
        {"list elements of the wrong kind keep their place",
         R"({"copyRaw":["a",1,null,{},[],"b"],"posts":["x",null,{"md":"m"},[]]})",
         dumpOf({}, "[{   } {   } { m  } {   }]", "[a     b]")},
        {"null keeps a text and empties a list",
         R"({"title":"a","title":null,"copyRaw":["x"],"copyRaw":null,"posts":[{"md":"m","md":null}]})",
         dumpOf({"a"}, "[{ m  }]")},
        {"a later duplicate wins",
         R"({"title":"a","TITLE":"b","copyRaw":["x","y"],"copyRaw":["z"],"posts":[{"md":"1"}],"posts":[]})",
         dumpOf({"b"}, "[]", "[z]")},
        {"a posts directory that ends in a slash gets another", R"({"postsDir":"posts/"})",
         dumpOf({"", "", "", "", "posts//"})},
        {"escapes decoded, invalid UTF-8 replaced",
         "{\"title\":\"a\\u00e9\\t\\\"\\\\\\/\\ud83d\\ude00\","
         "\"metadescr\":\"\xff|\xc3|\xe2\x82|\xed\xa0\x80|\xc3\xa9\"}",
         dumpOf({"a\xc3\xa9\t\"\\/\xf0\x9f\x98\x80", "",
                 "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|"
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xc3\xa9"})},
        {"a key with a long s, equal to its field's without regard to case",
         "{\"metade\xc5\xbf"
         "cr\":\"d\"}",
         dumpOf({"", "", "d"})},
        {"numbers of any size are just the wrong kind",
         R"({"title":)" + std::string(400, '9') + R"(,"metaimg":-1.5e400,"metadescr":"d","copyRaw":[0,-0.5E-999]})",
         dumpOf({"", "", "d"}, "[]", "[ ]")},
        {"an unpaired surrogate escape becomes the replacement character",
         R"({"title":"a\ud800b\udc00c\ud83d\ude00\\ud800"})",
         dumpOf({"a\xEF\xBF\xBD"
                 "b\xEF\xBF\xBD"
                 "c\xf0\x9f\x98\x80\\ud800"})},
        {"a top-level array", R"(["title","T"])", dumpOf({})},
        {"a top-level text", R"("T")", dumpOf({})},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SiteDir site;
        site.writeInput("sitro.json", c.json);
        const RunResult result = site.run();
        // Each dump ends in "}" and a newline, so the comparison covers the end of the
        // configuration as well; what the build prints after it is left out.
        EXPECT_EQ(result.out.substr(0, banner.size() + c.dump.size()), banner + c.dump);
        EXPECT_EQ(messagesAbout(result.err, "sitro.json"), std::vector<std::string>{});
    }
}

TEST(ReadConfig, ReportsTextThatIsNotJsonWhereItGoesWrongAndLoadsNothing) {
    struct Case {
        const char* name;
        std::string json;
        std::string message;  // after "decode sitro-input/sitro.json: "
    };
    const Case cases[] = {
        {"empty", "", "The document is empty. (line 1, column 1, offset 0)"},
        // A comma too many or one missing is told where the comma is or belongs,
        // not where the next token stands.
        {"trailing comma", R"({"title":"a",})", "Missing a name for object member. (line 1, column 13, offset 12)"},
        {"a comma too many, a line above the brace", "{\n  \"title\": \"a\",\n}",
         "Missing a name for object member. (line 2, column 15, offset 16)"},
        {"a comma too many, a line above the bracket", "{\"posts\": [\n  {},\n]}",
         "Invalid value. (line 2, column 5, offset 16)"},
        {"a comma missing between members", "{\n  \"title\": \"a\"\n  \"posts\": []\n}",
         "Missing a comma or '}' after an object member. (line 2, column 15, offset 16)"},
        {"a comma missing between elements", "{\"copyRaw\": [\n  \"a\"\n  \"b\"\n]}",
         "Missing a comma or ']' after an array element. (line 2, column 6, offset 19)"},
        {"cut short", R"({"title":"a","posts":[)", "Invalid value. (line 1, column 23, offset 22)"},
        {"a second value", R"({"title":"a"} {})",
         "The document root must not be followed by other values. (line 1, column 15, offset 14)"},
        {"a NUL byte after the value", std::string(R"({"title":"a"})") + '\0' + "{}",
         "The document root must not be followed by other values. (line 1, column 14, offset 13)"},
        {"a comment", "{\"title\":\"a\" // no\n}",
         "Missing a comma or '}' after an object member. (line 1, column 14, offset 13)"},
        {"a sign without digits", R"({"title":-})", "Invalid value. (line 1, column 11, offset 10)"},
        {"a number with a leading zero", R"({"title":01})",
         "Missing a comma or '}' after an object member. (line 1, column 11, offset 10)"},
        {"a broken escape", R"({"title":"\u12"})",
         "Incorrect hex digit after \\u escape in string. (line 1, column 11, offset 10)"},
        // Columns count characters: "é" and "€" are one each.
        {"a later line", "{\n  \"title\": \"\xc3\xa9\xe2\x82\xac\",\n  \"\xc3\xa9\xe2\x82\xac\": x\n}",
         "Invalid value. (line 3, column 9, offset 33)"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"title\":\"a\"}",
         "the file starts with a byte-order mark; Invalid value. (line 1, column 1, offset 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteDir site;
        site.writeInput("sitro.json", c.json);
        const RunResult result = site.run();
        // Members read before the error must not survive: in many rows a valid title precedes the
        // mistake, yet the dump has to be that of an empty configuration.
        EXPECT_TRUE(result.out.starts_with(banner + dumpOf({}))) << result.out;
        // Compares the full list of messages, so the decoding error must be the only one, with no
        // further complaints about templates the empty configuration lacks.
        EXPECT_EQ(failureMessages(result.err),
                  std::vector<std::string>{"decode sitro-input/sitro.json: " + c.message});
        EXPECT_EQ(result.exitStatus, 1);
    }
}

// Without its configuration the build writes no page: sitro started in the
// wrong folder, or with a typo in sitro.json, leaves the site as it is.
TEST(ReadConfig, UnreadableOrUndecodableFileWritesNoPage) {
    // The input folder exists but holds no sitro.json.
    SiteDir site;
    site.writeInput("ignored.txt", "");
    EXPECT_EQ(site.run().exitStatus, 1);
    // Not even the output folder may be created when the configuration is absent.
    EXPECT_FALSE(site.exists("public"));

    // With a page already in place, the run must leave it alone, neither overwriting nor emptying
    // it.
    site.write("public/index.html", "hand-made");
    const RunResult missing = site.run();
    // The output is compared whole: the index page is still listed and the raw copy step still
    // announced, but no file follows it.
    EXPECT_EQ(missing.out, banner + dumpOf({}) +
                               "public/index.html\n"  // red: not written
                               "copying raw:\n");
    EXPECT_EQ(failureMessages(missing.err),
              std::vector<std::string>{"open sitro-input/sitro.json: no such file or directory"});
    EXPECT_EQ(site.read("public/index.html"), "hand-made");
    EXPECT_EQ(missing.exitStatus, 1);

    // Now the template exists and the configuration names it, so only the JSON error, a comma at
    // the end and no closing brace, keeps the page from being written.
    site.writeInput("page.html", "[sitro-title]");
    site.writeInput("sitro.json", R"({"title": "T", "indexTemplate": "page.html", "postThumbTemplate": "page.html",)");
    const RunResult typo = site.run();
    // Title and both templates stand before the error, yet the dump shows none of them.
    EXPECT_EQ(typo.out, banner + dumpOf({}) + "public/index.html\ncopying raw:\n");
    EXPECT_EQ(site.read("public/index.html"), "hand-made");
    EXPECT_EQ(typo.exitStatus, 1);

    // The file has to go first, as a directory cannot be created where a regular file stands.
    fs::remove(site.root / "sitro-input/sitro.json");
    fs::create_directory(site.root / "sitro-input/sitro.json");
    // A directory in the file's place is reported as a failure to read, whereas the missing file
    // above was a failure to open.
    EXPECT_EQ(messagesAbout(site.run().err, "sitro.json"),
              std::vector<std::string>{"read sitro-input/sitro.json: is a directory"});
}

}  // namespace
