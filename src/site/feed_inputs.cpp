/*
 * Gathers the inputs of the feed and the sitemap and puts the feed's text together. Failures go to
 * check as they are met; a configuration, dates file or post that cannot be used then stops the
 * feed, while an unusable build moment only costs it its date. feedText walks the posts in the
 * order given, takes an item from the kept ones when its key is found there, and otherwise
 * converts the post's Markdown.
 */
#include "site/feed_inputs.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "site/config_json.h"
#include "site/dates.h"
#include "site/feed.h"
#include "site/readConfig.h"
#include "site/site.h"

std::optional<Config> feedConfig(const ReadResult& file) {
    check(file.error);
    if (file.error) return std::nullopt;
    LoadedConfig loaded = loadConfig(configPath, file.text);
    check(loaded.error);
    if (loaded.error) return std::nullopt;
    // The address and the kinds of the values are both tested before the return below, so one run
    // tells of both problems.
    const MaybeError badAddress = notAbsolute(loaded.config);
    check(badAddress);
    const std::optional<std::string> skipped = firstWrongKind(file.text);
    if (skipped)
        check(Error{configPath + ": " + *skipped +
                    " is a value of the wrong kind, which sitro skips: the feed would lose what it says "
                    "(sitro-check tells more)"});
    if (badAddress || skipped) return std::nullopt;
    return std::move(loaded.config);
}

std::string feedBuildDate() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr) return "";
    const std::optional<DateTime> moment = dateFromEpoch(epoch);
    if (!moment) {
        check(Error{"SOURCE_DATE_EPOCH " + std::string(epoch) +
                    ": not a number of seconds since 1970 (up to the end of year 9999); the feed gets no date"});
        return "";
    }
    return rssDate(*moment);
}

std::optional<PostDates> postDates(const Config& c, const std::optional<std::string>& datesFile) {
    // An empty PostDates lets the feed be made without dates, whereas nullopt stops it. A file
    // that was named gets no such excuse: when it is missing, reading it fails.
    if (!datesFile && !fileIdentity(datesPath)) return PostDates{};
    const std::string path = datesFile.value_or(datesPath);
    const std::optional<std::string> text = readFileChecked(path);
    if (!text) return std::nullopt;
    PostDates dates = readPostDates(*text, c);
    for (const DatesFailure& failure : dates.failures) check(datesError(path, failure));
    if (!dates.failures.empty()) return std::nullopt;
    return dates;
}

std::vector<const Post*> listedPosts(const Config& c) {
    std::vector<Error> failures;
    std::vector<const Post*> posts = publishedPosts(c, failures);
    for (const Error& failure : failures) check(failure);
    return posts;
}

namespace {

// What an item is made from: the post's text and every field of it that
// the feed shows.
uint64_t itemKey(const Config& c, const Post& post, std::string_view markdown, std::string_view pubDate) {
    const std::string link = publishedPageAddress(c, post);
    std::string pieces;
    // The zero byte closes each piece, so address "a" with description "bc" and address "ab" with
    // "c" give different bytes.
    for (std::string_view piece : {std::string_view(link), std::string_view(post.MetaDescr),
                                   std::string_view(post.Md), pubDate})
        pieces.append(piece).push_back('\0');
    // The Markdown enters as a hash of fixed size, which spares a copy of a long post. std::hash
    // promises equal results only within one run of the program, so a key means nothing to another
    // run.
    const uint64_t text = std::hash<std::string_view>{}(markdown);
    pieces.append(reinterpret_cast<const char*>(&text), sizeof text);
    return std::hash<std::string>{}(pieces);
}

}  // namespace

std::optional<std::string> feedText(const Config& c, const std::vector<const Post*>& posts,
                                    const std::optional<PostDates>& dates, const std::string& lastBuildDate,
                                    const KeptItems* kept) {
    // Every post is an input of the feed, and an empty item under a post's
    // guid would blank the post in a reader: the feed is made only when all
    // were read and converted. Every post is still read, even without the
    // dates, so that every failure is told at once.
    const PostDates noDates;
    const PostDates& known = dates ? *dates : noDates;
    XmlDocument feed = rssHead(feedChannel(c, lastBuildDate));
    bool complete = true;
    for (const Post* post : posts) {
        if (kept && kept->stopped()) return std::nullopt;
        const std::string path = markdownPath(c, *post);
        const std::optional<std::string> markdown = readFileChecked(path);
        const auto date = known.rssDateByMd.find(post->Md);
        const std::string_view pubDate = date == known.rssDateByMd.end() ? "" : std::string_view(date->second);
        // The 0 is never looked up or stored: without markdown the post ends at the continue
        // below, and without kept the key has no use.
        const uint64_t key = markdown && kept ? itemKey(c, *post, *markdown, pubDate) : 0;
        // Once a post has failed, kept is no longer asked, and the remaining posts are converted
        // just to have their failures told.
        std::optional<XmlDocument> part = markdown && complete && kept ? kept->find(key) : std::nullopt;
        if (!part) {
            const std::optional<std::string> html = markdown ? convertChecked(*markdown, path) : std::nullopt;
            complete = complete && html;
            if (!complete) continue;
            part = rssItem(feedItem(c, *post, *markdown, *html, std::string(pubDate)));
        }
        // put must come before the append, which moves part away and lengthens the text: after a
        // head of 300 bytes and an item of 200, the second item is told offset 500.
        if (kept) kept->put(key, feed.text.size(), *part);
        appendDocument(feed, std::move(*part));
    }
    if (!complete || !dates) return std::nullopt;
    feed.text += rssEnd;
    return reported(std::move(feed));
}

std::string reported(XmlDocument document) {
    for (const Error& failure : document.failures) check(failure);
    return std::move(document.text);
}
