#include "site/feed_inputs.h"

#include <cstdlib>
#include <optional>
#include <string>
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

std::optional<std::vector<FeedItem>> feedItems(const Config& c, const std::vector<const Post*>& posts,
                                               const PostDates& dates) {
    std::vector<FeedItem> items;
    bool complete = true;
    for (const Post* post : posts) {
        const std::string path = markdownPath(c, *post);
        const std::optional<std::string> markdown = readFileChecked(path);
        const std::optional<std::string> html = markdown ? convertChecked(*markdown, path) : std::nullopt;
        complete = complete && html;
        if (!complete) continue;
        const auto date = dates.rssDateByMd.find(post->Md);
        items.push_back(feedItem(c, *post, *markdown, *html, date == dates.rssDateByMd.end() ? "" : date->second));
    }
    if (!complete) return std::nullopt;
    return items;
}

}  // namespace

std::optional<std::string> feedText(const Config& c, const std::vector<const Post*>& posts,
                                    const std::optional<PostDates>& dates, const std::string& lastBuildDate) {
    // The posts are read even without the dates, so that every failure is told at once.
    const std::optional<std::vector<FeedItem>> items = feedItems(c, posts, dates.value_or(PostDates{}));
    if (!items || !dates) return std::nullopt;
    return reported(rssFeed(feedChannel(c, lastBuildDate), *items));
}

std::string reported(XmlDocument document) {
    for (const Error& failure : document.failures) check(failure);
    return std::move(document.text);
}
