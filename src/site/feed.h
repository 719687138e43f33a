#pragma once

// The site's feed (RSS 2.0, the full post in each item) and its sitemap,
// written as XML text. They carry no date unless one is handed in, so the
// same input always gives the same bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "site/readConfig.h"

struct FeedChannel {
    std::string title, link, description, selfLink;
    std::string lastBuildDate;  // RSS form, or empty for none
};

// One post as the feed shows it.
struct FeedItem {
    std::string md;  // names the post in failure records
    std::string title, link, description;
    std::string content;  // the post's HTML, every address absolute
    std::string pubDate;  // RSS form, or empty for none
};

// A document and what could not be written into it as it was.
struct XmlDocument {
    std::string text;
    std::vector<Error> failures;
};

// The posts whose pages the build writes: a post whose page is the index page
// or an earlier post's is left out, and reported.
std::vector<const Post*> publishedPosts(const Config& c, std::vector<Error>& failures);

FeedChannel feedChannel(const Config& c, std::string lastBuildDate);

// The item of a post whose Markdown gave html: the title, address and
// description its page carries, and the HTML with its addresses resolved
// against the page's address.
FeedItem feedItem(const Config& c, const Post& post, std::string_view markdown, std::string_view html,
                  std::string pubDate);

// The feed, with one item per post in the order given. A text that is not
// valid UTF-8 is written with U+FFFD for each bad byte and reported, naming
// the field and the post.
XmlDocument rssFeed(const FeedChannel& channel, const std::vector<FeedItem>& items);

// The parts the feed is put together from, in this order: the channel's
// head, one part per item, the end.
XmlDocument rssHead(const FeedChannel& channel);
XmlDocument rssItem(const FeedItem& item);
inline constexpr std::string_view rssEnd = "  </channel>\n</rss>\n";

// Appends part's text and failures to document's.
void appendDocument(XmlDocument& document, XmlDocument part);

// The addresses the sitemap lists: the index page's, then each post's page's.
std::vector<std::string> sitemapAddresses(const Config& c, const std::vector<const Post*>& posts);

// The sitemap: one location per address, in the order given. An address or
// a file beyond what search engines read is reported.
XmlDocument sitemap(const std::vector<std::string>& addresses);

// A failure when the site's address is none that paths can be joined to
// ("https://host[:port][/path]"): every address in the feed and the sitemap
// starts with it.
std::optional<Error> notAbsolute(const Config& c);
