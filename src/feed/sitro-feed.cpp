// sitro-feed: writes the site's feed, public/feed.xml, and its sitemap,
// public/sitemap.xml, from the same configuration and posts the build reads.
// Run it after sitro, in the same folder.

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/dates.h"
#include "core/errors.h"
#include "feed/feed.h"
#include "core/files.h"
#include "site/readConfig.h"
#include "site/site.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-feed [--dates FILE]\n"
    "Writes the site's RSS feed, public/feed.xml, and its sitemap,\n"
    "public/sitemap.xml, from sitro-input/sitro.json and the posts it lists.\n"
    "Run it after sitro, in the folder that holds sitro-input/.\n"
    "\n"
    "  --dates FILE  read the posts' dates from FILE instead of\n"
    "                sitro-input/sitro.dates: one post a line, its date\n"
    "                (2026-12-20, 2026-12-20T09:30:00Z or\n"
    "                2026-12-20T09:30:00+01:00), blanks, then its \"md\"\n"
    "  -h, --help    show this help and exit\n"
    "\n"
    "The feed carries no date unless one is given: the moment of the build from\n"
    "SOURCE_DATE_EPOCH (seconds since 1970), the posts' dates from the dates file.\n"
    "A file is written only from inputs that were all read: after a failure the\n"
    "file an earlier run wrote stays as it was.\n"
    "\n"
    "Exit status: 0, or 1 when anything failed (each failure is reported).\n";

struct Options {
    std::optional<std::string> datesFile;
    bool help = false;
    std::optional<std::string> wrong;  // what is wrong with the arguments
};

Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc && !options.wrong; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--dates" && i + 1 < argc) {
            options.datesFile = argv[++i];
        } else if (arg.starts_with("--dates=")) {
            options.datesFile = std::string(arg.substr(8));
        } else if (arg == "--dates") {
            options.wrong = "--dates needs a FILE";
        } else {
            options.wrong = "unknown argument " + std::string(arg);
        }
    }
    return options;
}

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
// the file could not be read or holds a line that dates no post, since the
// feed would then lose dates it is meant to carry.
std::optional<PostDates> postDates(const std::optional<std::string>& datesFile) {
    if (!datesFile && !fileIdentity(datesPath)) return PostDates{};
    const std::string path = datesFile.value_or(datesPath);
    const std::optional<std::string> text = readFileChecked(path);
    if (!text) return std::nullopt;
    PostDates dates = readPostDates(path, *text, config);
    for (const Error& failure : dates.failures) check(failure);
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
        items.push_back(
            feedItem(config, *post, *markdown, *html, date == dates.rssDateByMd.end() ? "" : date->second));
    }
    if (!complete) return std::nullopt;
    return items;
}

// The text of a document whose inputs were all read, its failures reported.
std::optional<std::string> reported(const XmlDocument& document) {
    for (const Error& failure : document.failures) check(failure);
    return document.text;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away early must not end the run.
    std::signal(SIGPIPE, SIG_IGN);

    const Options options = parseArguments(argc, argv);
    if (options.help) {
        printOut(usage);
        return 0;
    }
    if (options.wrong) {
        std::fprintf(stderr, "sitro-feed: %s\nTry 'sitro-feed --help'.\n", options.wrong->c_str());
        return 1;
    }

    // Without the configuration, or with a site address that every link
    // would start with and none could use, there is nothing sound to write:
    // the files an earlier run wrote stay, and nothing is created.
    const bool configured = readConfig(configPath);
    const MaybeError badAddress = configured ? notAbsolute(config) : std::nullopt;
    check(badAddress);
    if (!configured || badAddress) {
        keepOutput(feedPath);
        keepOutput(sitemapPath);
        return 1;
    }

    // Like a build, the feed writes into the output folder, so it waits for
    // a build that runs and holds the folder while it writes.
    ::mkdir(outputFolder.c_str(), 0777);
    FolderLock lock;
    (void)lockFolder(outputFolder, LockMode::Exclusive, lock);

    const std::string lastBuildDate = buildDate();
    const std::optional<PostDates> dates = postDates(options.datesFile);
    std::vector<Error> failures;
    const std::vector<const Post*> posts = publishedPosts(config, failures);
    for (const Error& failure : failures) check(failure);
    const std::optional<std::vector<FeedItem>> items = dates ? feedItems(posts, *dates) : std::nullopt;

    writeOutput(feedPath, items ? reported(rssFeed(feedChannel(config, lastBuildDate), *items))
                                : std::optional<std::string>());
    writeOutput(sitemapPath, reported(sitemap(sitemapAddresses(config, posts))));
    return anyFailureReported() ? 1 : 0;
}
