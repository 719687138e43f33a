#include "feed/feed_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/folder_lock.h"
#include "site/config_json.h"
#include "site/dates.h"
#include "site/feed.h"
#include "site/readConfig.h"
#include "site/site.h"

namespace {

// The moment of the build, only when SOURCE_DATE_EPOCH gives one.
std::string buildDate() {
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

// The posts' dates: from the file named on the command line, else from the
// site's dates file when one stands there; none without either. Nothing when
// the file could not be read or holds a line it cannot use, since the feed
// would then lose dates it is meant to carry.
std::optional<PostDates> postDates(const std::optional<std::string>& datesFile) {
    if (!datesFile && !fileIdentity(datesPath)) return PostDates{};
    const std::string path = datesFile.value_or(datesPath);
    const std::optional<std::string> text = readFileChecked(path);
    if (!text) return std::nullopt;
    PostDates dates = readPostDates(*text, config);
    for (const DatesFailure& failure : dates.failures) check(datesError(path, failure));
    if (!dates.failures.empty()) return std::nullopt;
    return dates;
}

// The items of the feed, or nothing when a post could not be read or
// converted: every post is an input of the feed, and an empty item under a
// post's guid would blank the post in a reader. Every post is still read, so
// each failure is reported.
std::optional<std::vector<FeedItem>> feedItems(const std::vector<const Post*>& posts, const PostDates& dates) {
    std::vector<FeedItem> items;
    bool complete = true;
    for (const Post* post : posts) {
        const std::string path = markdownPath(config, *post);
        const std::optional<std::string> markdown = readFileChecked(path);
        const std::optional<std::string> html = markdown ? convertChecked(*markdown, path) : std::nullopt;
        complete = complete && html;
        if (!complete) continue;
        const auto date = dates.rssDateByMd.find(post->Md);
        items.push_back(feedItem(config, *post, *markdown, *html, date == dates.rssDateByMd.end() ? "" : date->second));
    }
    if (!complete) return std::nullopt;
    return items;
}

// The text of a document whose inputs were all read, its failures reported.
std::optional<std::string> reported(XmlDocument document) {
    for (const Error& failure : document.failures) check(failure);
    return std::move(document.text);
}

}  // namespace

void writeFeedFiles(const std::optional<std::string>& datesFile) {
    // Without the configuration, with a value in it that the decoder skips
    // (a "posts" that is no list would empty the feed), or with a site
    // address that every link would start with and none could use, there is
    // nothing sound to write: the files an earlier run wrote stay, and
    // nothing is created.
    const bool configured = readConfig(configPath);
    const MaybeError badAddress = configured ? notAbsolute(config) : std::nullopt;
    check(badAddress);
    const std::optional<std::string> skipped = configured ? firstWrongKind(tryReadFile(configPath).text) : std::nullopt;
    if (skipped)
        check(Error{configPath + ": " + *skipped +
                    " is a value of the wrong kind, which sitro skips: the feed would lose what it says "
                    "(sitro-check tells more)"});
    if (!configured || badAddress || skipped) {
        keepOutput(feedPath);
        keepOutput(sitemapPath);
        return;
    }

    // Like a build, the feed writes into the output folder, so it waits for
    // a build that runs and holds the folder while it writes.
    ::mkdir(outputFolder.c_str(), 0777);
    FolderLock lock;
    (void)lockFolder(outputFolder, LockMode::Exclusive, lock);

    const std::string lastBuildDate = buildDate();
    const std::optional<PostDates> dates = postDates(datesFile);
    std::vector<Error> failures;
    const std::vector<const Post*> posts = publishedPosts(config, failures);
    for (const Error& failure : failures) check(failure);
    // The posts are read even without the dates, so that every failure is told at once.
    const std::optional<std::vector<FeedItem>> items = feedItems(posts, dates.value_or(PostDates{}));

    writeOutput(feedPath, items && dates ? reported(rssFeed(feedChannel(config, lastBuildDate), *items))
                                         : std::optional<std::string>());
    writeOutput(sitemapPath, reported(sitemap(sitemapAddresses(config, posts))));
}
