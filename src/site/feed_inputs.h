#pragma once

// What the feed and the sitemap are made from, read as sitro-feed reads it:
// the configuration, the moment of the build, the posts' dates and the posts.
// Every failure is a failure record (see check).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "site/dates.h"
#include "site/feed.h"
#include "site/readConfig.h"

// The configuration decoded from file (sitro.json as read), when a feed and a
// sitemap can be made from it. Nothing when it could not be read or decoded,
// holds a value of the wrong kind that the decoder skips (a "posts" that is
// no list would empty the feed), or gives a site address that every link
// would start with and none could use.
std::optional<Config> feedConfig(const ReadResult& file);

// The moment of the build in RSS form, only when SOURCE_DATE_EPOCH gives one.
std::string feedBuildDate();

// The posts' dates: from the file named, else from the site's dates file when
// one stands there; none without either. Nothing when the file could not be
// read or holds a line it cannot use, since the feed would then lose dates it
// is meant to carry.
std::optional<PostDates> postDates(const Config& c, const std::optional<std::string>& datesFile);

// The posts the feed and the sitemap list (publishedPosts), those left out
// reported.
std::vector<const Post*> listedPosts(const Config& c);

// The items of a feed made before, each by a key of what it was made from,
// so that a feed made again converts only the posts that changed.
struct KeptItems {
    // The item part kept under key; nothing when there is none.
    std::function<std::optional<XmlDocument>(uint64_t key)> find;
    // Told of each item part of the feed being made, and where it starts in
    // the feed's text.
    std::function<void(uint64_t key, size_t offset, const XmlDocument& part)> put;
    // Whether to give up making the feed, at the next post (nothing is made).
    std::function<bool()> stopped;
};

// The text of the feed of posts, or nothing when the dates or a post could
// not be read or converted: every post is an input of the feed, and an empty
// item under a post's guid would blank the post in a reader. Every post is
// still read, so each failure is reported. With kept, a post whose item is
// kept is not converted again.
std::optional<std::string> feedText(const Config& c, const std::vector<const Post*>& posts,
                                    const std::optional<PostDates>& dates, const std::string& lastBuildDate,
                                    const KeptItems* kept = nullptr);

// The text of a document whose inputs were all read, its failures reported.
std::string reported(XmlDocument document);
