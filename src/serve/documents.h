#pragma once

// The feed and the sitemap as the preview serves them: made in memory, as
// sitro-feed would write them from the inputs as they stand, and made again
// only when one of their inputs changed. Nothing of them goes into public/.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "serve/respond.h"
#include "site/build.h"

class SiteDocuments {
  public:
    // What the build that just ended knows of the posts the feed reads; from
    // the thread that builds, after each build.
    void built(const BuildMemory& memory);

    // The document served for file (a path below the output folder), opened
    // for one reply; made first when one of its inputs changed since it was
    // last made. When it cannot be made, sitro-feed would leave the file it
    // wrote before: the document last made is served then. Nothing when file
    // is neither document or none has been made yet (the output folder's own
    // file, if any, is served then).
    std::optional<OpenFile> open(std::string_view file);

    // Ends a document being made at its next post, and makes none from now
    // on: the preview is stopping.
    void stop() { stopping_ = true; }

  private:
    // Where an item of the feed made last stands in it, and what it reported.
    struct KeptItem {
        uint64_t offset = 0, length = 0;
        std::vector<Error> failures;
    };
    struct Document {
        std::mutex making;  // one request makes it, the others wait for it
        bool tried = false;
        uint64_t inputs = 0;  // what it was last made (or tried) from
        OpenFile made;        // the last one made, in memory
        std::unordered_map<uint64_t, KeptItem> items;  // of the feed made last, by key
    };
    std::optional<OpenFile> open(Document& document, bool isFeed);

    // What the posts the feed reads were when last built; a value of its
    // own after each build that could not tell.
    std::atomic<uint64_t> posts_ = 0;
    std::atomic<uint64_t> unknownPosts_ = 0;
    std::atomic<bool> stopping_ = false;
    Document feed_, sitemap_;
};
