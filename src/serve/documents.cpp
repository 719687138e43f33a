#include "serve/documents.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "site/feed.h"
#include "site/feed_inputs.h"
#include "site/site.h"

namespace {

const std::string feedName = feedPath.substr(outputDir.size());
const std::string sitemapName = sitemapPath.substr(outputDir.size());

// What a document is made from, as one hash.
using Key = HashedPieces;

void addFile(Key& key, const ReadResult& file) {
    key.add(file.error ? file.error->message : "");
    key.add(std::hash<std::string>{}(file.text));
}

// The document's text, as sitro-feed would write it from the configuration
// read as file; nothing when it would write none.
std::optional<std::string> make(const ReadResult& configFile, bool isFeed, const KeptItems& kept) {
    try {
        const std::optional<Config> c = feedConfig(configFile);
        if (!c) return std::nullopt;
        if (!isFeed) return reported(sitemap(sitemapAddresses(*c, listedPosts(*c))));
        const std::string lastBuildDate = feedBuildDate();
        const std::optional<PostDates> dates = postDates(*c, std::nullopt);
        return feedText(*c, listedPosts(*c), dates, lastBuildDate, &kept);
    } catch (const std::bad_alloc&) {
        check(Error{"make " + (isFeed ? feedName : sitemapName) + ": out of memory"});
    }
    return std::nullopt;
}

// text in a file of memory, sent from there as a page is from its file.
OpenFile inMemory(const std::string& name, const std::string& text) {
    OpenFile file(::memfd_create(name.c_str(), MFD_CLOEXEC));
    if (file.fd() < 0) {
        check(Error{"make " + name + ": " + systemReason(errno)});
        return file;
    }
    if (const MaybeError failed = writeBytes(file.fd(), name, text)) {
        check(failed);
        return OpenFile();
    }
    return file;
}

}  // namespace

void SiteDocuments::built(const BuildMemory& memory) {
    Key key;
    bool known = memory.config.has_value();
    if (known) {
        std::vector<Error> ignored;
        for (const Post* post : publishedPosts(*memory.config, ignored)) {
            const std::string path = markdownPath(*memory.config, *post);
            const auto input = memory.inputs.find(path);
            known = input != memory.inputs.end();
            if (!known) break;
            key.add(path);
            key.add(input->second.hash);
        }
    }
    // A post the build could not read may be readable by now: the feed is
    // made again after each such build.
    posts_ = known ? key.hash() : ++unknownPosts_;
}

std::optional<OpenFile> SiteDocuments::open(std::string_view file) {
    if (file == feedName) return open(feed_, true);
    if (file == sitemapName) return open(sitemap_, false);
    return std::nullopt;
}

std::optional<OpenFile> SiteDocuments::open(Document& document, bool isFeed) {
    std::lock_guard lock(document.making);
    // The configuration and the dates file are small and read at each
    // request; the posts the feed also reads are known from the last build.
    const ReadResult configFile = tryReadFile(configPath);
    Key key;
    addFile(key, configFile);
    if (isFeed) {
        key.add(posts_);
        addFile(key, tryReadFile(datesPath));
        const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
        key.add(epoch ? epoch : "\1");
    }
    const uint64_t inputs = key.hash();
    if (!stopping_ && (!document.tried || document.inputs != inputs)) {
        document.tried = true;
        document.inputs = inputs;
        const std::string& name = isFeed ? feedName : sitemapName;
        const auto start = std::chrono::steady_clock::now();
        // The items of the feed made last are taken from it as they stand
        // there, for the posts whose text and fields are as they were.
        std::unordered_map<uint64_t, KeptItem> items;
        const KeptItems kept{[&document](uint64_t key) -> std::optional<XmlDocument> {
                                 const auto item = document.items.find(key);
                                 if (item == document.items.end()) return std::nullopt;
                                 XmlDocument part{std::string(item->second.length, '\0'), item->second.failures};
                                 const ssize_t read = ::pread(document.made.fd(), part.text.data(), part.text.size(),
                                                              static_cast<off_t>(item->second.offset));
                                 if (read < 0 || static_cast<size_t>(read) != part.text.size()) return std::nullopt;
                                 return part;
                             },
                             [&items](uint64_t key, size_t offset, const XmlDocument& part) {
                                 items[key] = {offset, part.text.size(), part.failures};
                             },
                             [this] { return stopping_.load(); }};
        ConsoleCapture console;
        captureConsole(&console);
        std::optional<std::string> text = make(configFile, isFeed, kept);
        OpenFile made = text ? inMemory(name, *text) : OpenFile();
        text.reset();
        captureConsole(nullptr);
        // Making the feed of many posts takes much memory for a moment; it
        // goes back to the system at once.
        ::malloc_trim(0);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (stopping_) return std::nullopt;
        const size_t count = console.failures.size();
        const std::string failures = std::to_string(count) + (count == 1 ? " failure" : " failures");
        if (made.fd() >= 0) {
            document.made = std::move(made);
            document.items = std::move(items);
            printLine("sitro-serve",
                      "made " + name + " in memory in " + std::to_string(took.count()) + " ms, " + failures);
        } else {
            const std::string served = document.made.fd() >= 0 ? "the one made before is served"
                                       : fileIdentity(outputDir + name) ? outputDir + name + " is served"
                                                                        : "there is none to serve";
            printLine("sitro-serve", name + " not made, " + failures + ": " + served);
        }
        printError(console.err);
        for (const std::string& line : console.redLines) printStatus(Colour::Red, line);
    }
    if (document.made.fd() < 0) return std::nullopt;
    OpenFile reply(::fcntl(document.made.fd(), F_DUPFD_CLOEXEC, 0));
    if (reply.fd() < 0) return std::nullopt;
    return reply;
}
