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
    "  --dates FILE  give each post listed in FILE its date: one post a line,\n"
    "                its date (2026-12-20, 2026-12-20T09:30:00Z or\n"
    "                2026-12-20T09:30:00+01:00), blanks, then its \"md\"\n"
    "  -h, --help    show this help and exit\n"
    "\n"
    "The feed carries no date unless one is given: the moment of the build from\n"
    "SOURCE_DATE_EPOCH (seconds since 1970), the posts' dates from --dates.\n"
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

PostDates postDates(const std::optional<std::string>& datesFile) {
    if (!datesFile) return {};
    return readPostDates(*datesFile, readFile(*datesFile), config);
}

void writeDocument(const std::string& path, const XmlDocument& document) {
    for (const Error& failure : document.failures) check(failure);
    writeFile(path, document.text);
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

    // Like a build, the feed writes into the output folder, so it waits for
    // a build that runs and holds the folder while it writes.
    ::mkdir(outputFolder.c_str(), 0777);
    FolderLock lock;
    (void)lockFolder(outputFolder, LockMode::Exclusive, lock);

    readConfig(configPath);
    check(notAbsolute(config));
    const std::string lastBuildDate = buildDate();
    const PostDates dates = postDates(options.datesFile);
    for (const Error& failure : dates.failures) check(failure);

    std::vector<Error> failures;
    const std::vector<const Post*> posts = publishedPosts(config, failures);
    for (const Error& failure : failures) check(failure);

    std::vector<FeedItem> items;
    std::vector<std::string> addresses = {indexAddress(config)};
    for (const Post* post : posts) {
        const std::string path = markdownPath(config, *post);
        const std::string markdown = readFile(path);
        const auto date = dates.rssDateByMd.find(post->Md);
        items.push_back(feedItem(config, *post, markdown, convertReported(markdown, path),
                                 date == dates.rssDateByMd.end() ? "" : date->second));
        addresses.push_back(pageAddress(config, *post));
    }
    writeDocument(feedPath, rssFeed(feedChannel(config, lastBuildDate), items));
    writeDocument(sitemapPath, sitemap(addresses));
    return anyFailureReported() ? 1 : 0;
}
