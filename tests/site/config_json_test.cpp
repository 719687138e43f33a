/*
 * Checks how walkConfigJson reports a configuration to a visitor, and which value firstWrongKind
 * names as the first of the wrong kind. The Recorder turns each callback into a line of text, so
 * one comparison covers the order of events, the field each belongs to, its effect and the exact
 * text it spans.
 */
#include "site/config_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/readConfig.h"

namespace {

const char* placeName(JsonPlace place) {
    switch (place) {
        case JsonPlace::Root: return "root";
        case JsonPlace::ConfigMember: return "config";
        case JsonPlace::PostMember: return "post";
        case JsonPlace::PostsElement: return "posts[]";
        case JsonPlace::CopyRawElement: return "copyRaw[]";
        case JsonPlace::Skipped: return "skipped";
    }
    // Reached only for a value that is none of the enumerators. The switch has no default, so
    // compilers can warn when a new enumerator is not handled.
    return "";
}

// In the trace below, null "empties" a list field but "keeps" a text field as it was, and "fills"
// marks the start of a list. "ignored" is for values under unknown keys.
const char* effectName(JsonEffect effect) {
    switch (effect) {
        case JsonEffect::Takes: return "takes";
        case JsonEffect::Fills: return "fills";
        case JsonEffect::Empties: return "empties";
        case JsonEffect::Keeps: return "keeps";
        case JsonEffect::WrongKind: return "wrong kind";
        case JsonEffect::Ignored: return "ignored";
    }
    return "";
}

// Each event as one line: what it is, the field it sets and the text it spans.
struct Recorder : ConfigJsonVisitor {
    // A view, not a copy: it must be set to the walked text before the walk starts, and that text
    // must outlive the recorder's use.
    std::string_view text;
    std::vector<std::string> events;

    std::string spanned(TextSpan span) const { return std::string(text.substr(span.begin, span.end - span.begin)); }
    // The place decides which key table the index belongs to, because posts and the configuration
    // number their fields separately. Elements and unknown keys have no field and show "-".
    std::string fieldName(JsonPlace place, std::optional<size_t> field) const {
        if (!field) return "-";
        return std::string(place == JsonPlace::PostMember ? postKeys[*field] : configKeys[*field]);
    }
    void member(const JsonMember& m) override {
        events.push_back(std::string("key ") + placeName(m.place) + " " + fieldName(m.place, m.field) + " " +
                         spanned(m.key));
    }
    // For an object or list this comes at its opening, when the span covers only the bracket;
    // end() later gives the span of the whole.
    void value(const JsonValue& v) override {
        events.push_back(std::string("value ") + placeName(v.place) + " " + fieldName(v.place, v.field) + " " +
                         effectName(v.effect) + " " + spanned(v.span));
    }
    void end(const JsonValue& v) override { events.push_back(std::string("end ") + spanned(v.span)); }
};

// The walk tells which field each member sets, under the decoder's rules for
// letter case, kinds and lists, and where each key and value stands.
TEST(ConfigJson, TellsEachKeyAndValueWithItsFieldEffectAndSpan) {
    const std::string text = R"({"Title": 1, "title": "T", "posts": [{"MD": "a.md", "x": [2]}, null],)"
                             "\n"
                             R"( "copyRaw": null, "copyraw": ["c", {}], "postsDir": null, "other": {"k": "v"}})";
    Recorder recorder;
    recorder.text = text;
    ASSERT_FALSE(walkConfigJson(text, recorder));
    // "Title" with a number is the wrong kind, so the later "title" sets the field. Everything
    // inside an unknown member is still reported, as skipped and ignored, and the object that is
    // wrong in copyRaw still gets its end event.
    const std::vector<std::string> expected = {
        R"(value root - takes {)",
        R"(key config title "Title")",
        R"(value config title wrong kind 1)",
        R"(key config title "title")",
        R"(value config title takes "T")",
        R"(key config posts "posts")",
        R"(value config posts fills [)",
        R"(value posts[] - takes {)",
        R"(key post md "MD")",
        R"(value post md takes "a.md")",
        R"(key post - "x")",
        R"(value post - ignored [)",
        R"(value skipped - ignored 2)",
        R"(end [2])",
        R"(end {"MD": "a.md", "x": [2]})",
        R"(value posts[] - wrong kind null)",
        R"(end [{"MD": "a.md", "x": [2]}, null])",
        R"(key config copyRaw "copyRaw")",
        R"(value config copyRaw empties null)",
        R"(key config copyRaw "copyraw")",
        R"(value config copyRaw fills [)",
        R"(value copyRaw[] - takes "c")",
        R"(value copyRaw[] - wrong kind {)",
        R"(end {})",
        R"(end ["c", {}])",
        R"(key config postsDir "postsDir")",
        R"(value config postsDir keeps null)",
        R"(key config - "other")",
        R"(value config - ignored {)",
        R"(value skipped - ignored "v")",
        R"(end {"k": "v"})",
        "end " + text,
    };
    EXPECT_EQ(recorder.events, expected);
}

TEST(ConfigJson, FirstValueOfTheWrongKind) {
    // nullopt means that no value has the wrong kind; unknown keys and null for a text field are
    // fine. Keys are quoted as the file spells them, and posts count from 1. The first fault in
    // text order is named, even in a "posts" list that a later one replaces, and the count starts
    // again with each list: the last duplicate case gives post 2, not 3.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {R"({"title": "T", "posts": [{"md": "a.md"}], "copyRaw": ["x"], "mine": 5})", std::nullopt},
        {R"({"title": "T", "metaimg": null})", std::nullopt},
        {R"({"posts": {"md": "a.md"}})", "\"posts\""},
        {R"({"Title": 7, "posts": 1})", "\"Title\""},
        {R"({"posts": [{"md": "a.md"}, {"md": 5}]})", "post 2: \"md\""},
        {R"({"posts": [{"md": 1}], "posts": [{"md": "a.md"}, {"thumb": []}]})", "post 1: \"md\""},
        {R"({"posts": [{"md": "a.md"}], "posts": [{"md": "a.md"}, {"thumb": []}]})", "post 2: \"thumb\""},
        {R"({"posts": ["a.md"]})", "an element of \"posts\""},
        {R"({"copyRaw": ["x", 3]})", "an element of \"copyRaw\""},
        {R"([{"title": "T"}])", "the configuration"},
    };
    for (const auto& [text, wrong] : cases) EXPECT_EQ(firstWrongKind(text), wrong) << text;
}

}  // namespace
