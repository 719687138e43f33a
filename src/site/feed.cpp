/*
 * Builds the text of a site's RSS feed and sitemap from the configuration and its posts.
 * publishedPosts picks the posts; feedChannel and feedItem gather the values, and rssFeed joins
 * rssHead, one rssItem per item and rssEnd. sitemapAddresses feeds sitemap in the same way. Each
 * builder returns an XmlDocument holding both text and failures, and a failure does not stop the
 * writing, so a caller must look at the failures before using the text.
 */
#include "site/feed.h"

#include <set>

#include "core/url.h"
#include "site/addresses.h"
#include "site/site.h"
#include "site/xml.h"

namespace {

// Appends one element and its text; reports the text when it is not valid UTF-8.
void appendElement(XmlDocument& document, std::string_view indent, std::string_view name, std::string_view text,
                   std::string_view field, std::string_view where) {
    std::string& out = document.text;
    out.append(indent).append("<").append(name).append(">");
    // appendXml writes the text even when it reports bad bytes, so the element is complete either
    // way.
    if (appendXml(out, text))
        document.failures.push_back(Error{feedPath + ": " + std::string(where) + ": " + std::string(field) +
                                          " is not valid UTF-8; each bad byte is written as U+FFFD"});
    // name may carry attributes, which the closing tag must not repeat: guid isPermaLink="true"
    // closes as guid. With no space, npos makes substr take the whole name.
    const size_t attributes = name.find(' ');
    out.append("</").append(name.substr(0, attributes)).append(">\n");
}

}  // namespace

// Keeps the order of sitePages. Failures are added to the caller's list, which is not cleared, and
// the result points at posts without copying them.
std::vector<const Post*> publishedPosts(const Config& c, std::vector<Error>& failures) {
    std::vector<const Post*> published;
    for (const SitePage& page : sitePages(c)) {
        if (!page.post) continue;
        if (!page.shadowedBy)
            published.push_back(page.post);
        else
            failures.push_back(Error{"post " + page.post->Md + ": its page " + page.path +
                                     " is the index page or an earlier post's; left out of the feed and the sitemap"});
    }
    return published;
}

// Values meet FeedChannel's fields by position, so reordering those fields means reordering these;
// the strings would still compile in the wrong places.
FeedChannel feedChannel(const Config& c, std::string lastBuildDate) {
    return {c.Title, indexAddress(c), c.MetaDescr, feedAddress(c), std::move(lastBuildDate)};
}

FeedItem feedItem(const Config& c, const Post& post, std::string_view markdown, std::string_view html,
                  std::string pubDate) {
    // One address serves as the item's link and as the base for the addresses inside html, so the
    // two cannot differ.
    const std::string link = publishedPageAddress(c, post);
    return {post.Md, postTitle(markdown), link, post.MetaDescr, withAbsoluteAddresses(html, link), std::move(pubDate)};
}

// Leaves the rss and channel elements open for the items; rssFeed appends rssEnd after the last
// one. The atom and content prefixes declared here are needed by atom:link below and by
// content:encoded in rssItem.
XmlDocument rssHead(const FeedChannel& channel) {
    XmlDocument document;
    std::string& out = document.text;
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n"
        "  <channel>\n";
    appendElement(document, "    ", "title", channel.title, "title", "sitro.json");
    appendElement(document, "    ", "link", channel.link, "absoluteUrl", "sitro.json");
    appendElement(document, "    ", "description", channel.description, "metadescr", "sitro.json");
    out += "    <atom:link href=\"";
    // This text stands inside quotes, so it is written for an attribute, unlike the element texts.
    if (appendXml(out, channel.selfLink, XmlPlace::Attribute))
        document.failures.push_back(Error{feedPath + ": sitro.json: absoluteUrl is not valid UTF-8"});
    out += "\" rel=\"self\" type=\"application/rss+xml\"/>\n";
    // An empty date leaves the element out instead of writing an empty one.
    if (!channel.lastBuildDate.empty())
        appendElement(document, "    ", "lastBuildDate", channel.lastBuildDate, "SOURCE_DATE_EPOCH", "environment");
    return document;
}

XmlDocument rssItem(const FeedItem& item) {
    XmlDocument document;
    const std::string where = "post " + item.md;
    document.text += "    <item>\n";
    appendElement(document, "      ", "title", item.title, "title", where);
    appendElement(document, "      ", "link", item.link, "link", where);
    // Feed readers tell items apart by guid, and here it is the page's address, so a post whose
    // address changes appears as a new one.
    appendElement(document, "      ", "guid isPermaLink=\"true\"", item.link, "link", where);
    appendElement(document, "      ", "description", item.description, "metadescr", where);
    if (!item.pubDate.empty()) appendElement(document, "      ", "pubDate", item.pubDate, "date", where);
    appendElement(document, "      ", "content:encoded", item.content, "content", where);
    document.text += "    </item>\n";
    return document;
}

// part is taken by value so that its failures can be moved out; they follow those already in
// document, in the order of the text.
void appendDocument(XmlDocument& document, XmlDocument part) {
    document.text += part.text;
    for (Error& failure : part.failures) document.failures.push_back(std::move(failure));
}

XmlDocument rssFeed(const FeedChannel& channel, const std::vector<FeedItem>& items) {
    XmlDocument document = rssHead(channel);
    for (const FeedItem& item : items) appendDocument(document, rssItem(item));
    document.text += rssEnd;
    return document;
}

// The index page comes first, then posts as given. Nothing is filtered here, so pass the list from
// publishedPosts, or a shadowed post's address is listed too.
std::vector<std::string> sitemapAddresses(const Config& c, const std::vector<const Post*>& posts) {
    std::vector<std::string> addresses = {indexAddress(c)};
    for (const Post* post : posts) addresses.push_back(publishedPageAddress(c, *post));
    return addresses;
}

XmlDocument sitemap(const std::vector<std::string>& addresses) {
    // What search engines read of one sitemap file.
    constexpr size_t mostAddresses = 50000, longestAddress = 2047, mostBytes = 50 * 1024 * 1024;
    XmlDocument document;
    std::string& out = document.text;
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const std::string& address : addresses) {
        out += "  <url><loc>";
        // Taken after the opening tags, so the length below covers the address alone, as appendXml
        // wrote it: 2047 bytes pass, 2048 are reported.
        const size_t start = out.size();
        if (appendXml(out, address))
            document.failures.push_back(Error{sitemapPath + ": address " + address + " is not valid UTF-8"});
        if (out.size() - start > longestAddress)
            document.failures.push_back(Error{sitemapPath + ": address " + address + " is longer than " +
                                              std::to_string(longestAddress) +
                                              " bytes as written, which search engines skip"});
        out += "</loc></url>\n";
    }
    out += "</urlset>\n";
    // Checked after the closing tag so that out.size() is the whole document. Going over a limit
    // is only reported; the text is neither cut nor split.
    if (addresses.size() > mostAddresses || out.size() > mostBytes)
        document.failures.push_back(Error{sitemapPath + ": " + std::to_string(addresses.size()) + " addresses in " +
                                          std::to_string(out.size()) + " bytes; search engines read at most " +
                                          std::to_string(mostAddresses) + " addresses and 50 MB of one sitemap"});
    return document;
}

// The builders above do not call this and write addresses whatever absoluteUrl holds, so a caller
// has to ask for itself.
std::optional<Error> notAbsolute(const Config& c) {
    const std::optional<std::string> fault = baseAddressFault(c.AbsoluteUrl);
    if (!fault) return std::nullopt;
    return Error{"sitro.json: absoluteUrl \"" + c.AbsoluteUrl + "\" " + *fault +
                 ": the feed's links and the sitemap's addresses would lead nowhere"};
}
