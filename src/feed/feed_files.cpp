#include "feed/feed_files.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/folder_lock.h"
#include "site/feed.h"
#include "site/feed_inputs.h"
#include "site/readConfig.h"
#include "site/site.h"

void writeFeedFiles(const std::optional<std::string>& datesFile) {
    // Without a configuration that can give them there is nothing sound to
    // write: the files an earlier run wrote stay, and nothing is created.
    const std::optional<Config> c = feedConfig(tryReadFile(configPath));
    if (!c) {
        keepOutput(feedPath);
        keepOutput(sitemapPath);
        return;
    }

    // Like a build, the feed writes into the output folder, so it waits for
    // a build that runs and holds the folder while it writes.
    ::mkdir(outputFolder.c_str(), 0777);
    FolderLock lock;
    (void)lockFolder(outputFolder, LockMode::Exclusive, lock);

    const std::string lastBuildDate = feedBuildDate();
    const std::optional<PostDates> dates = postDates(*c, datesFile);
    const std::vector<const Post*> posts = listedPosts(*c);
    writeOutput(feedPath, feedText(*c, posts, dates, lastBuildDate));
    writeOutput(sitemapPath, reported(sitemap(sitemapAddresses(*c, posts))));
}
