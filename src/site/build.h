#pragma once

// The build: the pages a site is made of, filled from its templates and
// written into public/.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "site/site.h"

// One piece of a filled template: a slice of the template as it stands
// (placeholder null), or the text of the placeholder found there.
using TemplatePieces = std::function<void(std::string_view text, const std::string* placeholder)>;

// Hands the filled template to emit piece by piece, in order, as
// putHTMLToTemplate would make it.
void fillTemplate(std::string_view pageTemplate, const Placeholders& m, const TemplatePieces& emit);

// Replaces every placeholder of m in every line of the template, scanning each
// line left to right; inserted texts are never searched again. The result has
// a "\n" after every line.
std::string putHTMLToTemplate(const std::string& pageTemplate, const Placeholders& m);

// What a build leaves for the next one in the same process, so that it reads,
// converts and writes only what changed (the preview's builds): per input
// read whole, its file and times and a hash of its bytes; per thumbnail, its
// HTML; per page written, a hash of what it was made from and the file left.
// The posts' HTML is not kept.
struct BuildPlan;
class OutputWatch;

struct BuildMemory {
    struct Stamp {
        dev_t device;
        ino_t inode;
        off_t size;
        mode_t mode;
        time_t modified;
        long modifiedNs;
        time_t changed;
        long changedNs;
        bool operator==(const Stamp&) const = default;
    };
    // Entries are made invalid rather than removed, so that a plan can
    // point at them.
    struct KnownInput {
        Stamp stamp{};
        uint64_t hash = 0;
        bool valid = false;    // read whole, with this stamp and hash
        bool settled = false;  // read long enough after its last change to trust the stamp
        bool looked = false;   // the stamp came from lookedAt
        uint64_t build = 0;    // the build that last took it
        // For a thumbnail: its HTML, and the hash of the text it was made from.
        std::optional<std::pair<uint64_t, std::string>> html;
    };
    struct KnownPage {
        uint64_t recipe = 0;
        Stamp stamp{};
        bool valid = false;
        // The file has other names, perhaps outside the watched folders,
        // through which it can change unseen: it is looked at every build.
        bool linked = false;
    };
    std::unordered_map<std::string, KnownInput> inputs;
    std::unordered_map<std::string, KnownPage> pages;
    // Per raw copy made whole, by its source: every file of the source
    // (relative to it, "" for the source itself), its stamp and the stamp of
    // its copy in public/ just after; trusted without reading the files
    // once every stamp was settled when last looked at.
    struct KnownCopy {
        std::vector<std::string> files;
        std::vector<std::pair<Stamp, Stamp>> stamps;
        bool settled;
    };
    std::unordered_map<std::string, KnownCopy> rawCopies;
    // The configuration as last decoded, and the stamp its file had then.
    std::optional<Config> config;
    std::optional<KnownInput> configFile;
    // What that configuration implies for every build made from it (its
    // pages, their inputs' paths, the folders that hold the pages).
    std::shared_ptr<const BuildPlan> plan;
    // With watchOutput the folders that hold the pages are watched, and a
    // page known as built is trusted untouched, without a look at its file,
    // for as long as no change there names it; without it every such page is
    // looked at in each build.
    bool watchOutput = false;
    // Whether a page is swapped with the one it replaces rather than moved
    // over it (core/files' Replacing::BySwap): for a public/ that the next
    // build puts right.
    bool swapPages = false;
    std::shared_ptr<OutputWatch> outputWatch;
    bool pagesUnseen = true;  // the watch may have missed a change since the last build
    // Temporary files of other writers, seen while those were alive: swept
    // again at each build until they are gone.
    std::vector<std::string> othersTemporaries;
    // Where the stamp of an input is found without asking the file system
    // (what the preview's watcher saw just before the build); nothing for a
    // path it has not seen there, which is then looked at.
    std::function<std::optional<Stamp>(const std::string& path)> lookedAt;
    // The paths whose stamps lookedAt gives that may have changed since the
    // last build began; nothing when that is not known. With it, an input
    // that the last build took settled, with a stamp from lookedAt, and that
    // is not named here is known unchanged without asking lookedAt.
    std::optional<std::vector<std::string>> changedSinceLast;
    uint64_t builds = 0;  // begun with this memory
    // How long after its last change a file's size and times are trusted to
    // tell whether it changed again: longer than the file system's step.
    int64_t settleNs = 1'000'000'000;
    size_t pagesWritten = 0;  // by the last build: pages whose file changed
    // The hash of the page template the last build filled the pages from.
    std::optional<uint64_t> filledTemplate;
    // When set, the build ends at the next page, and waits no longer for
    // public/ while another build holds it.
    const std::atomic<bool>* stop = nullptr;
    // Called, with stop set, when another build holds public/ and this one
    // waits for it.
    std::function<void()> onWait;
};

// The stamp of the file at path (of a link itself unless followLink);
// nothing when there is none.
std::optional<BuildMemory::Stamp> stampOf(const std::string& path, bool followLink, nlink_t* links = nullptr);

// Whether a file with this stamp was looked at long enough after its last
// change for the stamp to tell the next change: the file system keeps times
// in coarse steps, so a file changed in the step in which it was read may
// change again with the same size and times.
bool settled(const BuildMemory::Stamp& stamp, int64_t settleNs);

// The whole build, as sitro runs it in the current folder: the banner, the
// configuration, the index page and every post's page written into public/,
// the raw entries copied there, each step reported on the console. With
// memory, what is known unchanged since the last build is neither read nor
// made again, and public/ is left as a build without it would leave it.
void buildSite(BuildMemory* memory = nullptr);

// What the build would write at page (the index page or a post's page) from
// the inputs as they stand now, read without reporting anything; nothing when
// one of them cannot be read.
std::optional<std::string> pageAsBuilt(const Config& c, const SitePage& page);
