// Writes the feed and the sitemap of any configuration and post and reads
// both back with libxml2: whatever the texts hold, each file must be
// well-formed XML with its namespaces in order, and every title must read
// back as the text it came from less the characters XML cannot carry, unless
// a failure was reported for it.
//
// Input: the configuration's JSON, a NUL byte, the Markdown of every post, a
// NUL byte, a dates file whose first line is also taken as SOURCE_DATE_EPOCH.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "site/feed.h"
#include "site/dates.h"
#include "site/readConfig.h"
#include "site/site.h"

namespace {

// The text with what the feed drops taken out, byte by byte: the C0 controls
// but tab, line feed and carriage return, and U+FFFE and U+FFFF.
std::string withoutDropped(std::string_view text) {
    std::string kept;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") {
            i += 2;
            continue;
        }
        kept += text[i];
    }
    return kept;
}

const xmlNode* child(const xmlNode* parent, std::string_view name) {
    for (const xmlNode* node = parent ? parent->children : nullptr; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) return node;
    return nullptr;
}

std::string textOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

void ignoreMessage(void*, const char*, ...) {}

// The document read strictly; aborts when it is not well-formed.
xmlDocPtr parsedStrictly(const std::string& text) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) std::abort();
    xmlDocPtr document = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), "feed.xml", nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool wellFormed = document && context->wellFormed && context->nsWellFormed;
    xmlFreeParserCtxt(context);
    if (!wellFormed) std::abort();
    return document;
}

bool reportedFor(const XmlDocument& feed, std::string_view where) {
    for (const Error& failure : feed.failures)
        if (failure.message.find(where) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t first = std::min(input.find('\0'), input.size());
    const std::string_view rest = input.substr(std::min(first + 1, input.size()));
    const size_t second = std::min(rest.find('\0'), rest.size());
    const std::string markdown(rest.substr(0, second));
    const std::string datesText(rest.substr(std::min(second + 1, rest.size())));

    Config c = loadConfig("sitro.json", std::string(input.substr(0, first))).config;
    if (c.Posts.size() > 4) c.Posts.resize(4);  // every post has the same text: a few show it all

    const std::optional<DateTime> built = dateFromEpoch(datesText.substr(0, datesText.find('\n')));
    const PostDates dates = readPostDates(datesText, c);
    std::vector<Error> failures;
    const std::vector<const Post*> posts = publishedPosts(c, failures);
    const std::string html = convertChecked(markdown, "post.md").value_or("");
    std::vector<FeedItem> items;
    for (const Post* post : posts) {
        const auto date = dates.rssDateByMd.find(post->Md);
        items.push_back(feedItem(c, *post, markdown, html, date == dates.rssDateByMd.end() ? "" : date->second));
    }
    const XmlDocument feed = rssFeed(feedChannel(c, built ? rssDate(*built) : ""), items);
    const std::vector<std::string> addresses = sitemapAddresses(c, posts);
    const XmlDocument map = sitemap(addresses);

    xmlDocPtr feedTree = parsedStrictly(feed.text);
    const xmlNode* channel = child(xmlDocGetRootElement(feedTree), "channel");
    if (!channel || textOf(child(channel, "title")) != withoutDropped(c.Title)) std::abort();
    size_t item = 0;
    for (const xmlNode* node = channel->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || std::string_view("item") != reinterpret_cast<const char*>(node->name))
            continue;
        if (item >= items.size()) std::abort();
        const bool titleReported = reportedFor(feed, "post " + items[item].md + ": title is");
        if (!titleReported && textOf(child(node, "title")) != withoutDropped(items[item].title)) std::abort();
        ++item;
    }
    if (item != items.size()) std::abort();
    xmlFreeDoc(feedTree);

    xmlDocPtr mapTree = parsedStrictly(map.text);
    size_t locations = 0;
    for (const xmlNode* node = xmlDocGetRootElement(mapTree)->children; node; node = node->next)
        locations += node->type == XML_ELEMENT_NODE;
    if (locations != addresses.size()) std::abort();
    xmlFreeDoc(mapTree);
    return 0;
}
