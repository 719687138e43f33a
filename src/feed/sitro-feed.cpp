// sitro-feed: writes the site's feed, public/feed.xml, and its sitemap,
// public/sitemap.xml, from the same configuration and posts the build reads.
// Run it after sitro, in the same folder.

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/errors.h"
#include "core/files.h"
#include "feed/feed.h"
#include "site/dates.h"
#include "site/readConfig.h"
#include "site/site.h"
#include "site/version.h"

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
    "  --version     show the version and exit\n"
    "\n"
    "The feed carries no date unless one is given: the moment of the build from\n"
    "SOURCE_DATE_EPOCH (seconds since 1970), the posts' dates from --dates.\n"
    "\n"
    "Exit status: 0; 1 when anything failed (each failure is reported); 2 for a\n"
    "command line it cannot use.\n";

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

PostDates postDates(std::optional<std::string_view> datesFile) {
    if (!datesFile) return {};
    const std::string path(*datesFile);
    return readPostDates(path, readFile(path), config);
}

void writeDocument(const std::string& path, const XmlDocument& document) {
    for (const Error& failure : document.failures) check(failure);
    writeFile(path, document.text);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away early must not end the run.
    std::signal(SIGPIPE, SIG_IGN);

    constexpr OptionSpec options[] = {{"--dates", true}};
    const CommandLine line = readCommandLine(argc, argv, options);
    if (std::optional<int> status = answerCommandLine({"sitro-feed", usage, versionBanner}, line)) return *status;
    if (std::optional<std::string> wrong = unexpectedOperand(line, 0)) return usageError("sitro-feed", *wrong);
    const std::optional<std::string_view> datesFile = line.value("--dates");

    // Like a build, the feed writes into the output folder, so it waits for
    // a build that runs and holds the folder while it writes.
    ::mkdir(outputFolder.c_str(), 0777);
    FolderLock lock;
    (void)lockFolder(outputFolder, LockMode::Exclusive, lock);

    readConfig(configPath);
    check(notAbsolute(config));
    const std::string lastBuildDate = buildDate();
    const PostDates dates = postDates(datesFile);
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
