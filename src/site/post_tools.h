#pragma once

// What the tools that add, remove and rename a post share: the site's input
// held against a second tool while one edits it, the configuration read as
// sitro reads it, and the rules that keep two posts from sharing a page or
// a file.

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/files.h"
#include "core/folder_lock.h"
#include "site/file_changes.h"
#include "site/readConfig.h"

struct SiteInput {
    FolderLock lock;         // held on sitro-input/ for as long as the value lives
    std::string configText;  // sitro.json as it stands
    Config config;           // as loaded
    std::string datesText;   // the dates file, empty when there is none
};

// Locks sitro-input/ in the current folder, then reads and decodes the
// configuration and the dates file. A failure names what is wrong, and for a
// folder without sitro-input/ says where to run the tool.
MaybeError openSiteInput(std::string_view program, SiteInput& input);

// The index of the listed post whose page is NAME.html, if one is.
std::optional<size_t> postOfPage(const Config& c, std::string_view name);

// The files a post called name has: name.thumb.md and name.md.
Post postNamed(std::string_view name);

// Why the post cannot join the posts of c, other than the one at except, if
// it cannot: a listed post already gives its page or uses one of its files,
// or a raw copy lands where its page would.
std::optional<std::string> clashWithListed(const Config& c, const Post& post,
                                           std::optional<size_t> except = std::nullopt);

// Takes away the page that sitro wrote at page, if there is one, holding
// the output folder as a build does (lock) so that no build is half-way.
// Says whether a page was there to take.
struct PageRemoval {
    MaybeError error;
    bool removed = false;
};
PageRemoval removePage(FileChanges& changes, const std::string& page, FolderLock& lock);

// The last changes of a tool that removes or renames a post: the dates file
// when it changed, the configuration, and the page sitro built for post;
// then every change so far is kept. On failure nothing is kept.
struct PostChangeEnd {
    MaybeError error;
    bool datesChanged = false, pageRemoved = false;
};
PostChangeEnd finishPostChange(FileChanges& changes, const SiteInput& input, const std::string& dates,
                               const std::string& config, const Post& post);

// Names the files that finishPostChange changed, as status lines.
void printPostChangeEnd(const PostChangeEnd& end, const Post& post);

