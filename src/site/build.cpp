#include "site/build.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/folder_lock.h"
#include "core/paths.h"
#include "core/text.h"
#include "markdown/convert.h"
#include "site/build_watch.h"
#include "site/raw_copies.h"
#include "site/readConfig.h"
#include "site/site.h"
#include "site/version.h"

void fillTemplate(std::string_view pageTemplate, const Placeholders& m, const TemplatePieces& emit) {
    // Where each placeholder occurs next, found again only once the scan has
    // passed it, so a template full of one placeholder is not rescanned for
    // the others at every occurrence. A placeholder never spans lines, so the
    // template is filled as one text: one holding a newline fills nothing.
    std::vector<size_t> next;
    next.reserve(m.size());
    for (const auto& entry : m) {
        const bool fits = !entry.first.empty() && entry.first.find('\n') == std::string::npos;
        next.push_back(fits ? pageTemplate.find(entry.first) : std::string_view::npos);
    }
    size_t position = 0;
    for (;;) {
        size_t nearest = std::string_view::npos;
        const Placeholders::value_type* found = nullptr;
        size_t k = 0;
        for (const auto& entry : m) {
            size_t& at = next[k++];
            if (at != std::string_view::npos && at < position) at = pageTemplate.find(entry.first, position);
            if (at < nearest) {
                nearest = at;
                found = &entry;
            }
        }
        if (!found) break;
        emit(pageTemplate.substr(position, nearest - position), nullptr);
        emit(found->second, &found->first);
        position = nearest + found->first.size();
    }
    emit(pageTemplate.substr(position), nullptr);
    emit("\n", nullptr);
}

std::string putHTMLToTemplate(const std::string& pageTemplate, const Placeholders& m) {
    std::string filled;
    fillTemplate(pageTemplate, m, [&](std::string_view text, const std::string*) { filled.append(text); });
    return filled;
}

namespace {


// The files the pages of this run stand for: beside its plain path, which
// sitePages has already told apart from every earlier page's, each page
// claims the file the file system finds there before and after the page is
// written. Two posts must not silently replace one another, nor the index
// page, however their names are spelled.
struct Claims {
    std::set<FileIdentity> files;
    std::set<std::string> folders;  // already cleared of what killed runs left there
};

// Claims the file of a page, which is existing as the file system finds it;
// false when an earlier page of this run has it.
bool claim(const SitePage& page, Claims& claims, const std::optional<FileIdentity>& existing) {
    return (!existing || claims.files.insert(*existing).second) && !page.shadowedBy;
}


// One build: its claims, and what the builds before it in this process
// left to go by (nothing for sitro's one build).
struct Run {
    Claims claims;
    BuildMemory* memory = nullptr;
    uint64_t pageTemplateHash = 0;
    bool trustPages = false;  // the pages known as built are untouched: the watch tells of no change to them
};

}  // namespace

std::optional<BuildMemory::Stamp> stampOf(const std::string& path, bool followLink, nlink_t* links) {
    struct stat info {};
    if (path.find('\0') != std::string::npos) return std::nullopt;  // the system would look at another path
    if ((followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
    if (links) *links = info.st_nlink;
    return BuildMemory::Stamp{info.st_dev,           info.st_ino,           info.st_size, info.st_mode,
                              info.st_mtim.tv_sec,   info.st_mtim.tv_nsec,  info.st_ctim.tv_sec,
                              info.st_ctim.tv_nsec};
}

namespace {

std::optional<FileIdentity> identityOf(const std::optional<BuildMemory::Stamp>& stamp) {
    if (!stamp) return std::nullopt;
    return FileIdentity{stamp->device, stamp->inode};
}

uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// What a page is made from, every piece told apart from the next; two
// builds that make a page from the same recipe make the same bytes.
using Recipe = HashedPieces;

}  // namespace

// What a configuration implies for every build made from it: its pages, the
// paths of each post's inputs and the address its anchor on the index page
// leads to, what of a post's page comes from the configuration, the
// configuration as the console shows it, and the folders that hold pages.
// With memory, each input and page points at what the memory knows of it.
struct BuildPlan {
    struct PostInputs {
        std::string markdown;
        std::string thumb;
        std::string href;
        uint64_t recipe = 0;  // the configuration's part of the page's recipe
        BuildMemory::KnownInput* markdownKnown = nullptr;
        BuildMemory::KnownInput* thumbKnown = nullptr;
        BuildMemory::KnownPage* page = nullptr;
    };
    std::vector<SitePage> pages;
    BuildMemory::KnownPage* indexPage = nullptr;
    std::vector<PostInputs> posts;
    std::string shown;
    std::vector<std::string> folders;
};

namespace {

// The plan of c, whose posts its pages point into.
std::shared_ptr<const BuildPlan> planFor(const Config& c, BuildMemory* memory) {
    auto plan = std::make_shared<BuildPlan>();
    plan->pages = sitePages(c);
    plan->posts.reserve(c.Posts.size());
    std::set<std::string> folders{outputDir};
    for (const SitePage& page : plan->pages) folders.emplace(folderPart(page.path));
    plan->folders.assign(folders.begin(), folders.end());
    for (const Post& post : c.Posts) {
        plan->posts.push_back({markdownPath(c, post), thumbPath(c, post), anchorHref(c, post)});
        BuildPlan::PostInputs& inputs = plan->posts.back();
        if (!memory) continue;
        Recipe recipe;
        for (std::string_view piece :
             std::initializer_list<std::string_view>{c.Title, c.AbsoluteUrl, post.MetaImg, post.MetaDescr, post.Md})
            recipe.add(piece);
        inputs.recipe = recipe.hash();
        inputs.markdownKnown = &memory->inputs[inputs.markdown];
        inputs.thumbKnown = &memory->inputs[inputs.thumb];
        inputs.page = &memory->pages[plan->pages[plan->posts.size()].path];
    }
    if (memory) plan->indexPage = &memory->pages[plan->pages.front().path];
    plan->shown = formatConfig(c);
    return plan;
}

// An input as a build takes it: its text when it was read (a failure was
// reported when it could not be), or known unchanged since an earlier build
// read it whole; hash tells its content in either case.
struct Taken {
    std::optional<std::string> text;
    bool known = false;
    uint64_t hash = 0;
    bool ok() const { return known || text; }
};

}  // namespace

bool settled(const BuildMemory::Stamp& stamp, int64_t settleNs) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto ns = [](time_t seconds, long nanoseconds) { return int64_t(seconds) * 1'000'000'000 + nanoseconds; };
    const int64_t lastChange = std::max(ns(stamp.modified, stamp.modifiedNs), ns(stamp.changed, stamp.changedNs));
    return ns(now.tv_sec, now.tv_nsec) - lastChange >= settleNs;
}

namespace {

// Whether memory knows the input unchanged without a look at its stamp: the
// last build (or this one) took it, settled, with the stamp lookedAt gave,
// and lookedAt has not seen it change since.
bool unchangedSinceLast(const BuildMemory::KnownInput& known, const BuildMemory& memory) {
    return memory.changedSinceLast && known.valid && known.settled && known.looked && known.build + 1 >= memory.builds;
}

// Reads path (known is what memory knows of it, when the caller has it at
// hand), unless memory knows it unchanged: the same file, size and times as
// when it was last read whole. A file that looks changed is read and hashed,
// so a save that changed nothing changes no page.
Taken take(const std::string& path, BuildMemory::KnownInput* known, BuildMemory* memory) {
    Taken taken;
    if (!memory) {
        taken.text = readFileChecked(path);
        return taken;
    }
    if (!known) known = &memory->inputs[path];
    if (!unchangedSinceLast(*known, *memory)) {
        std::optional<BuildMemory::Stamp> stamp = memory->lookedAt ? memory->lookedAt(path) : std::nullopt;
        const bool looked = stamp.has_value();
        if (!stamp) stamp = stampOf(path, true);
        if (!stamp || !known->valid || known->stamp != *stamp || !known->settled) {
            taken.text = readFileChecked(path);
            known->valid = taken.text.has_value() && stamp.has_value();
            if (!known->valid) return taken;
            taken.hash = hashOf(*taken.text);
            known->stamp = *stamp;
            known->hash = taken.hash;
            known->settled = settled(*stamp, memory->settleNs);
        }
        known->looked = looked;
    }
    known->build = memory->builds;
    taken.known = !taken.text;
    taken.hash = known->hash;
    return taken;
}

// Loads sitro.json as readConfig does; with memory, a configuration whose
// file is known unchanged is taken from memory instead.
bool loadSiteConfig(BuildMemory* memory) {
    if (!memory) return readConfig(configPath);
    const std::optional<BuildMemory::Stamp> stamp = stampOf(configPath, true);
    const std::optional<BuildMemory::KnownInput>& known = memory->configFile;
    if (stamp && memory->config && known && known->stamp == *stamp && known->settled) {
        config = *memory->config;
        return true;
    }
    memory->configFile.reset();
    memory->config.reset();
    memory->plan.reset();
    if (!readConfig(configPath)) return false;
    if (stamp) {
        BuildMemory::KnownInput read;
        read.stamp = *stamp;
        read.settled = settled(*stamp, memory->settleNs);
        memory->configFile = read;
        memory->config = config;
    }
    return true;
}

// The text of an input that was taken known unchanged: read now.
bool readTaken(const std::string& path, Taken& taken) {
    if (!taken.text) taken.text = readFileChecked(path);
    return taken.text.has_value();
}

// The stamp of the page standing at path: the one the last build left
// while the watch vouches for it (a file of one name, untouched since),
// otherwise looked at.
std::optional<BuildMemory::Stamp> standingStamp(const std::string& path, const BuildMemory::KnownPage* known,
                                                const Run& run) {
    if (run.memory && known->valid && run.trustPages && !known->linked) return known->stamp;
    return stampOf(path, false);
}

// Whether the page at path is already what recipe makes, as an earlier
// build of this process left it (nobody has touched it since); it then
// counts as written, green line and all.
bool keptAsBuilt(const SitePage& sitePage, BuildMemory::KnownPage* known, uint64_t recipe, Run& run) {
    const std::string& path = sitePage.path;
    if (!run.memory || !known->valid || known->recipe != recipe) return false;
    const std::optional<BuildMemory::Stamp> page = standingStamp(path, known, run);
    if (!page || *page != known->stamp) return false;
    if (!claim(sitePage, run.claims, FileIdentity{page->device, page->inode})) return false;
    printStatus(Colour::Green, path);
    return true;
}

// Writes a page whose inputs were all read (content), unless an earlier page
// of this run claimed the same file; reports a page left unwritten.
// known is what memory knows of the page.
void writePage(const SitePage& page, BuildMemory::KnownPage* known, const FileContent* content, Run& run,
               uint64_t recipe = 0) {
    const std::string& path = page.path;
    Claims& claims = run.claims;
    // A page this process built from another recipe holds other bytes but
    // for a rare chance: compared only once the new ones are written out.
    const bool otherRecipe = run.memory && known->valid && known->recipe != recipe;
    // The file standing there: claimed, and set against the one written to
    // tell whether the write changed it.
    const std::optional<BuildMemory::Stamp> before = standingStamp(path, known, run);
    if (run.memory) known->valid = false;
    const bool free = claim(page, claims, identityOf(before));
    if (!content) return keepOutput(path);
    if (!free) {
        check(Error{"write " + path + ": an earlier page of this run has the same path"});
        return keepOutput(path);
    }
    const std::string folder(folderPart(path));
    if (claims.folders.insert(folder).second) removeStaleTemporaries(outputDir, folder);
    const Replacing replacing = run.memory && run.memory->swapPages ? Replacing::BySwap : Replacing::ByRename;
    const Comparing comparing = otherRecipe ? Comparing::After : Comparing::First;
    if (!writeFileBelowChecked(outputDir, path, *content, replacing, comparing)) return;
    nlink_t links = 1;
    const std::optional<BuildMemory::Stamp> after = stampOf(path, false, &links);
    if (after) claims.files.insert(*identityOf(after));
    if (!run.memory) return;
    if (after) *known = {recipe, *after, true, links > 1};
    if (after != before) ++run.memory->pagesWritten;
}

// How many times filling the template inserts the text of placeholder.
size_t timesFilled(std::string_view pageTemplate, const Placeholders& m, std::string_view placeholder) {
    size_t times = 0;
    fillTemplate(pageTemplate, m, [&](std::string_view, const std::string* filled) {
        if (filled && *filled == placeholder) ++times;
    });
    return times;
}

// A post's Markdown, converted into its page as the page is written.
struct StreamedHtml {
    std::string_view markdown;
    const std::string& path;
};

// The bytes of the page filled from the template: small pieces go out
// together, and the post's HTML (html, for "[sitro-content]") goes from the
// converter straight to the file, so a page is never held whole.
FileContent filledPage(const std::string& path, const std::string& pageTemplate, const Placeholders& m,
                       const StreamedHtml* html) {
    return [&path, &pageTemplate, &m, html](int fd) {
        constexpr size_t gathered = 64 * 1024;
        std::string pending;
        MaybeError error;
        const auto flush = [&] {
            if (!error) error = writeBytes(fd, path, pending);
            pending.clear();
        };
        fillTemplate(pageTemplate, m, [&](std::string_view text, const std::string* placeholder) {
            if (error) return;
            if (html && placeholder && *placeholder == contentPlaceholderName) {
                flush();
                if (!error) error = convertToFile(html->markdown, html->path, fd, path);
            } else if (text.size() >= gathered) {
                flush();
                if (!error) error = writeBytes(fd, path, text);
            } else {
                pending.append(text);
                if (pending.size() >= gathered) flush();
            }
        });
        flush();
        return error;
    };
}

// A post's Markdown read and converted ahead of the page being written: the
// text when it was read, the stamp of the file it was read from, and its
// HTML when the text could be converted. The console never hears of it: the
// writer reports what went wrong by reading again, as it always does.
struct Prefetched {
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<BuildMemory::Stamp> stamp;
};

// A post may be a page this build writes before it, or be changed while the
// build runs: what a worker read is used only while the file still has the
// stamp it had then, so the post is read as it stands when its turn comes.
bool stillAsRead(const Prefetched& ahead, const std::string& path) {
    return ahead.text && ahead.stamp && stampOf(path, true) == ahead.stamp;
}

// Converting Markdown is most of a cold build's time, and each post's
// conversion depends on its text alone: workers read and convert the posts
// ahead, and the one thread that writes takes them strictly in post order,
// so that the console, the failure records and public/ come out as one
// thread would make them. At most window posts, none of them large, are held
// at once.
class PostPrefetch {
public:
    PostPrefetch(const std::vector<BuildPlan::PostInputs>& posts, size_t workers, size_t window)
        : posts_(posts), slots_(window), done_(window, false) {
        // Where the system gives fewer threads, fewer work; with none, the
        // writer converts alone.
        try {
            for (size_t k = 0; k < workers; ++k) threads_.emplace_back([this] { work(); });
        } catch (...) {
        }
    }
    ~PostPrefetch() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    bool working() const { return !threads_.empty(); }
    PostPrefetch(const PostPrefetch&) = delete;
    PostPrefetch& operator=(const PostPrefetch&) = delete;

    // The post at index, which is the one after the last taken.
    Prefetched take(size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t slot = index % slots_.size();
        if (!done_[slot]) {
            writerWaits_ = true;
            ready_.wait(lock, [&] { return done_[slot]; });
            writerWaits_ = false;
        }
        Prefetched taken = std::move(slots_[slot]);
        slots_[slot] = {};
        done_[slot] = false;
        taken_ = index + 1;
        // Workers that found the window full sleep until half of it is free,
        // so that waking them costs once per half window, not once per page.
        const bool wake = workersWait_ && claimed_ + slots_.size() / 2 <= taken_ + slots_.size();
        if (wake) workersWait_ = false;
        lock.unlock();
        if (wake) room_.notify_all();
        return taken;
    }

private:
    void work() {
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!stopping_ && claimed_ < posts_.size() && claimed_ >= taken_ + slots_.size()) {
                    workersWait_ = true;
                    room_.wait(lock, [&] { return stopping_ || claimed_ + slots_.size() / 2 <= taken_ + slots_.size(); });
                }
                if (stopping_ || claimed_ >= posts_.size()) return;
                index = claimed_++;
            }
            Prefetched made = prefetch(posts_[index].markdown);
            bool wake = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slots_[index % slots_.size()] = std::move(made);
                done_[index % slots_.size()] = true;
                wake = writerWaits_ && index == taken_;
            }
            if (wake) ready_.notify_one();
        }
    }

    static Prefetched prefetch(const std::string& path) {
        Prefetched made;
        // A large post is left to the writer, which streams its HTML into
        // the page: held ahead, a window of them would take a great deal of
        // memory.
        constexpr off_t largest = 1 << 20;
        const std::optional<BuildMemory::Stamp> stamp = stampOf(path, true);
        if (!stamp || !S_ISREG(stamp->mode) || stamp->size > largest) return made;
        try {
            ReadResult file = tryReadFile(path);
            if (file.error) return made;
            made.text = std::move(file.text);
            made.stamp = stamp;
            made.html = md::convertMarkdown(*made.text);
        } catch (...) {
            // Out of memory here: the writer makes the page as it would alone,
            // and reports what goes wrong then.
            made.html.reset();
        }
        return made;
    }

    const std::vector<BuildPlan::PostInputs>& posts_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::vector<Prefetched> slots_;
    std::vector<bool> done_;
    size_t claimed_ = 0;
    size_t taken_ = 0;
    bool stopping_ = false;
    bool writerWaits_ = false;   // for the post after the last taken
    bool workersWait_ = false;   // for half the window to be free
    std::vector<std::thread> threads_;
};

// How many workers convert posts ahead: none for a single post or a single
// core, and two at most: the writer's system calls take about twice as long
// as converting a page, so more would only wait.
size_t prefetchWorkers(size_t posts) {
    if (posts < 2) return 0;
    const size_t cores = std::thread::hardware_concurrency();
    return cores < 2 ? 0 : std::min<size_t>(cores - 1, 2);
}

// Builds one page; running out of memory on the way is reported, that page is
// left as it was, and the run goes on.
template <class Build>
void guarded(const std::string& page, Build build) {
    try {
        build();
    } catch (const std::bad_alloc&) {
        check(Error{"build " + page + ": out of memory"});
        keepOutput(page);
    }
}

// The index page's anchor around a post's thumbnail (html) filled into the
// thumbnail template.
std::string indexAnchor(const Config& c, const Post& post, const std::string& thumbTemplate, const std::string& html) {
    return "<a href='" + anchorHref(c, post) + "'>" +
           putHTMLToTemplate(thumbTemplate, {{std::string(thumbPlaceholderName), html}}) + "</a>";
}

// The HTML of each post's thumbnail, in post order, and the recipe of the
// index page; nothing when the templates or a thumbnail could not be read or
// converted. Every thumbnail is still read, so each failure is reported; a
// preview converts again only the thumbnails that changed.
std::optional<std::vector<const std::string*>> thumbnails(const BuildPlan& plan, Recipe& recipe,
                                                          std::vector<std::string>& converted, bool complete,
                                                          Run& run) {
    std::vector<const std::string*> html;
    converted.reserve(plan.posts.size());
    for (const BuildPlan::PostInputs& post : plan.posts) {
        const std::string& path = post.thumb;
        Taken taken = take(path, post.thumbKnown, run.memory);
        recipe.add(post.href);
        recipe.add(taken.hash);
        complete = complete && taken.ok();
        if (!complete) continue;
        if (run.memory) {
            std::optional<std::pair<uint64_t, std::string>>& kept = post.thumbKnown->html;
            if (!taken.known || !kept || kept->first != taken.hash) {
                std::optional<std::string> made = readTaken(path, taken) ? convertChecked(*taken.text, path)
                                                                         : std::nullopt;
                complete = made.has_value();
                if (!made) {
                    kept.reset();
                    continue;
                }
                kept.emplace(taken.hash, std::move(*made));
            }
            html.push_back(&kept->second);
            continue;
        }
        std::optional<std::string> made = convertChecked(*taken.text, path);
        complete = made.has_value();
        if (complete) converted.push_back(std::move(*made)), html.push_back(&converted.back());
    }
    if (!complete) return std::nullopt;
    return html;
}

void buildIndex(const BuildPlan& plan, const std::optional<std::string>& pageTemplate,
                const std::optional<std::string>& thumbTemplate, Run& run) {
    const SitePage& index = plan.pages.front();
    guarded(index.path, [&] {
        Recipe recipe;
        for (std::string_view piece :
             std::initializer_list<std::string_view>{config.Title, config.MetaDescr, config.MetaImg, config.AbsoluteUrl})
            recipe.add(piece);
        recipe.add(run.pageTemplateHash);
        recipe.add(hashOf(thumbTemplate.value_or("")));
        std::vector<std::string> converted;
        const std::optional<std::vector<const std::string*>> html =
            thumbnails(plan, recipe, converted, pageTemplate && thumbTemplate, run);
        if (!html) return writePage(index, plan.indexPage, nullptr, run);
        if (keptAsBuilt(index, plan.indexPage, recipe.hash(), run)) return;
        std::string anchors;
        for (size_t i = 0; i < config.Posts.size(); ++i)
            anchors += indexAnchor(config, config.Posts[i], *thumbTemplate, *(*html)[i]);
        const Placeholders m = indexPlaceholders(config, std::move(anchors));
        const FileContent page = filledPage(index.path, *pageTemplate, m, nullptr);
        writePage(index, plan.indexPage, &page, run, recipe.hash());
    });
}

// Whether what a worker read ahead is the text the build took: the same
// bytes as a text read again now, or, for a text known unchanged, read from
// the file with the stamp under which the memory knows it.
bool aheadIsTaken(const Prefetched& ahead, const Taken& taken, const BuildMemory::KnownInput& known) {
    if (taken.text) return *ahead.text == *taken.text;
    return known.valid && ahead.stamp == known.stamp;
}

// Builds a post's page; ahead, when given, is its Markdown as a worker read
// and converted it.
void buildPost(const SitePage& postPage, const BuildPlan::PostInputs& inputs,
               const std::optional<std::string>& pageTemplate, Run& run, Prefetched* ahead = nullptr) {
    const Post& post = *postPage.post;
    const std::string& path = postPage.path;
    guarded(path, [&] {
        const std::string& markdownFile = inputs.markdown;
        Taken markdown;
        // A text the worker could not read is read again here, which
        // reports why.
        if (ahead && !stillAsRead(*ahead, markdownFile)) ahead = nullptr;
        // With memory the input is taken as always, so that the memory
        // learns of it, and the worker's text stands in for reading it.
        if (ahead && !run.memory) markdown.text = std::move(ahead->text);
        else markdown = take(markdownFile, inputs.markdownKnown, run.memory);
        if (!pageTemplate || !markdown.ok()) return writePage(postPage, inputs.page, nullptr, run);
        Recipe recipe;
        recipe.add(inputs.recipe);
        recipe.add(run.pageTemplateHash);
        recipe.add(markdown.hash);
        if (keptAsBuilt(postPage, inputs.page, recipe.hash(), run)) return;
        if (ahead && run.memory && !aheadIsTaken(*ahead, markdown, *inputs.markdownKnown)) ahead = nullptr;
        if (ahead && !markdown.text) markdown.text = std::move(ahead->text);
        if (!readTaken(markdownFile, markdown)) return writePage(postPage, inputs.page, nullptr, run);
        Placeholders m = postPlaceholders(config, post, *markdown.text, "");
        if (ahead && ahead->html) {
            m[std::string(contentPlaceholderName)] = std::move(*ahead->html);
            const FileContent page = filledPage(path, *pageTemplate, m, nullptr);
            return writePage(postPage, inputs.page, &page, run, recipe.hash());
        }
        const StreamedHtml streamed{*markdown.text, markdownFile};
        if (timesFilled(*pageTemplate, m, contentPlaceholderName) < 2) {
            const FileContent page = filledPage(path, *pageTemplate, m, &streamed);
            return writePage(postPage, inputs.page, &page, run, recipe.hash());
        }
        // A template that takes the HTML more than once: it is made once and
        // held, rather than made again for each place.
        std::optional<std::string> html = convertChecked(*markdown.text, markdownFile);
        if (!html) return writePage(postPage, inputs.page, nullptr, run);
        m[std::string(contentPlaceholderName)] = std::move(*html);
        const FileContent page = filledPage(path, *pageTemplate, m, nullptr);
        writePage(postPage, inputs.page, &page, run, recipe.hash());
    });
}

// Whether copying source would publish the input folder, the configuration
// and every draft with it: source is that folder (an entry left empty, ".",
// "/") or a folder above it ("..").
bool publishesInput(const std::string& source) {
    if (source.find('\0') != std::string::npos) return false;  // refused by the copy itself
    char resolved[PATH_MAX], input[PATH_MAX];
    if (!::realpath(source.c_str(), resolved) || !::realpath(inputDir.c_str(), input)) return false;
    const std::string entry = resolved, inputFolder = input;
    return entry == inputFolder || entry == "/" || inputFolder.starts_with(entry + "/");
}

// Forgets each page of touched that is no longer the file the build left,
// so that it is made again, and clears the folders where other writers
// left temporary files.
void forgetTouched(BuildMemory& memory, const std::vector<std::string>& touched) {
    for (const std::string& path : touched) {
        if (isOthersTemporary(path.substr(folderPart(path).size()))) memory.othersTemporaries.push_back(path);
        const auto known = memory.pages.find(path);
        if (known != memory.pages.end() && known->second.valid && stampOf(path, false) != known->second.stamp)
            known->second.valid = false;
    }
}

// Clears the folders that held other writers' temporary files, keeping
// those that are still there (their writer alive) for the next build.
void clearOthersTemporaries(BuildMemory& memory) {
    std::vector<std::string> left;
    for (const std::string& path : memory.othersTemporaries) {
        removeStaleTemporaries(outputDir, std::string(folderPart(path)));
        if (stampOf(path, false)) left.push_back(path);
    }
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());
    memory.othersTemporaries = std::move(left);
}

void copyRawEntry(const std::string& entry, BuildMemory* memory) {
    const std::string source = inputPath(entry);
    if (publishesInput(source)) {
        check(Error{"copy " + source + ": would publish the input folder"});
        printStatus(Colour::Red, source + " --> to --> " + outputDir);
        return;
    }
    if (!memory) return (void)copyRaw(source, outputDir);
    // A copy that would change nothing is not made again, and told alike.
    if (rawCopyStands(*memory, source, outputDir)) return printStatus(Colour::Green, source + " --> to --> " + outputDir);
    const std::optional<SourceFiles> before = sourceFiles(source);
    rememberRawCopy(*memory, source, outputDir, copyRaw(source, outputDir) ? before : std::nullopt);
}

}  // namespace

// Waits, however the build ends, for the old pages it swapped out to be
// removed, so that it leaves none behind.
struct SwapsFinished {
    ~SwapsFinished() { finishSwaps(); }
};

void buildSite(BuildMemory* memory) {
    const std::optional<SwapsFinished> swapsFinished =
        memory && memory->swapPages ? std::optional<SwapsFinished>(std::in_place) : std::nullopt;
    config = Config{};
    if (memory) {
        memory->pagesWritten = 0;
        ++memory->builds;
        // What changed since the last build is taken with a look.
        if (memory->changedSinceLast)
            for (const std::string& path : *memory->changedSinceLast)
                if (const auto known = memory->inputs.find(path); known != memory->inputs.end()) known->second.build = 0;
    }
    const std::atomic<bool>* stop = memory ? memory->stop : nullptr;
    printOut(versionBanner);
    // The output folder is made and locked before anything is read, so a build
    // that had to wait for another reads the input as it is once its turn
    // comes. An existing folder is fine; when it cannot be made or locked the
    // writes into it report what is wrong.
    const bool madeOutput = ::mkdir(outputFolder.c_str(), 0777) == 0;
    FolderLock buildLock;
    static const std::atomic<bool> atOnce = true;
    const MaybeError busy = stop ? lockFolder(outputFolder, LockMode::Exclusive, buildLock, &atOnce) : std::nullopt;
    if (busy && busy->message.starts_with("lock ") && memory->onWait) memory->onWait();
    if (!stop || busy) (void)lockFolder(outputFolder, LockMode::Exclusive, buildLock, stop);
    if (stop && *stop) return;

    const bool configured = loadSiteConfig(memory);
    // A remembering build keeps the plan while the configuration stands.
    std::shared_ptr<const BuildPlan> plan;
    if (configured) {
        const bool kept = memory && memory->config;
        if (kept && !memory->plan) memory->plan = planFor(*memory->config, memory);
        plan = kept ? memory->plan : planFor(config, memory);
    }
    printOut(plan ? plan->shown : formatConfig(config));
    if (!configured) {
        // Without its configuration the build knows none of its pages: the
        // site already in public/ stays as it is, and a run in the wrong
        // folder leaves no empty public/ behind.
        if (madeOutput) ::rmdir(outputFolder.c_str());
        keepOutput(indexPagePath);
        printOut("copying raw:\n");
        return;
    }

    const std::optional<std::string> pageTemplate = readFileChecked(inputPath(config.IndexTemplate));
    const std::optional<std::string> thumbTemplate = readFileChecked(inputPath(config.PostThumbTemplate));

    // What killed builds left half-done in public/ itself, among the pages
    // or as the staging folder of a copy, goes before anything is written.
    Run run;
    run.memory = memory;
    if (memory && pageTemplate) run.pageTemplateHash = hashOf(*pageTemplate);
    run.claims.folders.insert(outputDir);
    OutputWatch* watch = nullptr;
    if (memory && memory->watchOutput) {
        if (!memory->outputWatch) memory->outputWatch = std::make_shared<OutputWatch>();
        watch = memory->outputWatch.get();
        const std::optional<std::vector<std::string>> touched = watch->touched(plan->folders);
        if (touched) forgetTouched(*memory, *touched);
        run.trustPages = touched && !memory->pagesUnseen;
        clearOthersTemporaries(*memory);
    }
    // Where the watch tells of every change, the other writers' files were
    // just cleared.
    if (!run.trustPages) removeStaleTemporaries(outputDir, outputDir);
    const std::vector<SitePage>& pages = plan->pages;
    // A build with memory converts only what changed, which the writer
    // learns page by page, unless the page template is not the one its last
    // build filled: then every post's page is filled anew, as in a build
    // without memory, which converts every post.
    const bool refillsAll = !memory || memory->filledTemplate != run.pageTemplateHash;
    const size_t workers = !refillsAll || !pageTemplate ? 0 : prefetchWorkers(plan->posts.size());
    std::optional<PostPrefetch> ahead;
    if (workers) ahead.emplace(plan->posts, workers, 16);
    if (ahead && !ahead->working()) ahead.reset();
    buildIndex(*plan, pageTemplate, thumbTemplate, run);
    for (size_t i = 1; i < pages.size(); ++i) {
        // Every page is whole at any moment, so a build may end between two.
        if (stop && *stop) return;
        std::optional<Prefetched> prefetched;
        if (ahead) prefetched = ahead->take(i - 1);
        buildPost(pages[i], plan->posts[i - 1], pageTemplate, run, prefetched ? &*prefetched : nullptr);
    }
    ahead.reset();
    if (memory && pageTemplate) memory->filledTemplate = run.pageTemplateHash;

    printOut("copying raw:\n");
    for (const std::string& entry : config.CopyRaw) copyRawEntry(entry, memory);
    if (watch) {
        // This build's own writes, and whatever others did meanwhile.
        const std::optional<std::vector<std::string>> touched = watch->touched(plan->folders);
        if (touched) forgetTouched(*memory, *touched);
        memory->pagesUnseen = !touched;
    }
}

namespace {

std::optional<std::string> readSilently(const std::string& path) {
    ReadResult file = tryReadFile(path);
    if (file.error) return std::nullopt;
    return std::move(file.text);
}

std::optional<std::string> indexAsBuilt(const Config& c, const std::string& pageTemplate) {
    const std::optional<std::string> thumbTemplate = readSilently(inputPath(c.PostThumbTemplate));
    if (!thumbTemplate) return std::nullopt;
    std::string anchors;
    for (const Post& post : c.Posts) {
        const std::optional<std::string> markdown = readSilently(thumbPath(c, post));
        if (!markdown) return std::nullopt;
        anchors += indexAnchor(c, post, *thumbTemplate, md::convertMarkdown(*markdown));
    }
    return putHTMLToTemplate(pageTemplate, indexPlaceholders(c, std::move(anchors)));
}

}  // namespace

std::optional<std::string> pageAsBuilt(const Config& c, const SitePage& page) {
    try {
        const std::optional<std::string> pageTemplate = readSilently(inputPath(c.IndexTemplate));
        if (!pageTemplate) return std::nullopt;
        if (!page.post) return indexAsBuilt(c, *pageTemplate);
        const std::optional<std::string> markdown = readSilently(markdownPath(c, *page.post));
        if (!markdown) return std::nullopt;
        return putHTMLToTemplate(*pageTemplate,
                                 postPlaceholders(c, *page.post, *markdown, md::convertMarkdown(*markdown)));
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}
