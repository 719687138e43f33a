#pragma once

// Sequences of a writer's edits to a small site, each followed by a build
// that remembers the builds before it (as the preview's do) and by a fresh
// build of a copy of the site as it stood; after every step both public/
// folders must hold the same files, bytes and modes. The property test and
// the fuzz target drive it, one byte pair per edit.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "site/build.h"

namespace site_edits {

namespace fs = std::filesystem;

struct ModelPost {
    std::string name;  // NAME.md and NAME.thumb.md in posts/
    std::string description;
};

// How many kinds of edit there are: an edit's first byte modulo this.
inline constexpr uint8_t editKinds = 17;

// A site and what its sitro.json says.
struct Site {
    fs::path root;
    std::vector<ModelPost> posts;
    bool brokenConfig = false;
    int made = 0;  // names and texts handed out so far
};

// prefix then n, put together as GCC 12 does without a false warning.
inline std::string named(std::string prefix, long n) { return prefix.append(std::to_string(n)); }

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeInPlace(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Saved as most editors save: a new file renamed over the old one.
inline void writeByRename(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.parent_path() / std::string(".").append(path.filename().string()).append(".swp");
    writeInPlace(temporary, text);
    fs::rename(temporary, path);
}

inline void save(const fs::path& path, const std::string& text, bool inPlace) {
    std::error_code ignored;
    if (fs::is_directory(path)) fs::remove_all(path, ignored);
    inPlace ? writeInPlace(path, text) : writeByRename(path, text);
}

inline fs::path postFile(const Site& site, const std::string& name, bool thumb) {
    return site.root / "sitro-input/posts" / (name + (thumb ? ".thumb.md" : ".md"));
}

inline void writeConfig(const Site& site, bool inPlace) {
    std::string json = R"({"title": "T", "metaimg": "i.png", "metadescr": "D", "relativePath": "/b",
      "postsDir": "posts", "absoluteUrl": "https://h.example", "indexTemplate": "page.html",
      "postThumbTemplate": "thumb.html", "copyRaw": ["style.css", "static"], "posts": [)";
    for (size_t i = 0; i < site.posts.size(); ++i) {
        const ModelPost& post = site.posts[i];
        json += std::string(i ? ", " : "") + R"({"thumb": ")" + post.name + R"(.thumb.md", "md": ")" + post.name +
                R"(.md", "metaimg": "p.png", "metadescr": ")" + post.description + R"("})";
    }
    json += site.brokenConfig ? "],}" : "]}";
    save(site.root / "sitro-input/sitro.json", json, inPlace);
}

// A text that differs from every text made before, some of the same size.
inline std::string newText(Site& site, uint8_t arg) {
    const int n = ++site.made;
    const std::string kinds[] = {"# Post " + std::to_string(n) + "\n\nSome *text*.\n",
                                 "## Heading\n\n- a\n- b " + std::to_string(n) + "\n",
                                 "Plain " + std::to_string(n % 10) + "\n", ""};
    return kinds[arg % 4];
}

inline void addPost(Site& site, uint8_t arg) {
    const std::string name = named("p", ++site.made);
    save(postFile(site, name, false), newText(site, arg), true);
    save(postFile(site, name, true), newText(site, arg / 4), true);
    site.posts.insert(site.posts.begin() + (arg % (site.posts.size() + 1)), {name, named("d", arg)});
}

inline void makeSite(Site& site) {
    writeInPlace(site.root / "sitro-input/page.html", "<title>[sitro-title]</title>\n[sitro-content]\n");
    writeInPlace(site.root / "sitro-input/thumb.html", "<div>[sitro-index-post-template]</div>");
    writeInPlace(site.root / "sitro-input/style.css", "p {}\n");
    writeInPlace(site.root / "sitro-input/static/a.txt", "a\n");
    for (uint8_t i = 0; i < 3; ++i) addPost(site, i);
    writeConfig(site, true);
}

// Somebody else's change to public/, which the next build must put right
// as a fresh one would: a page written in place, replaced, made private or
// removed, a temporary file left by a writer that is gone, or a page linked
// to from outside public/ and then written through that link.
inline void touchOutput(Site& site, uint8_t arg) {
    const fs::path output = site.root / "public";
    std::vector<fs::path> pages;
    std::error_code error;
    for (fs::directory_iterator it(output, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".html") pages.push_back(it->path());
    std::sort(pages.begin(), pages.end());
    const fs::path outside = site.root / "linked.html";
    if (arg % 6 == 5 && fs::exists(outside)) {
        std::ofstream(outside, std::ios::binary | std::ios::app) << "<!-- added through a link -->";
        return;
    }
    if (arg % 6 == 4 || pages.empty()) {
        // No process has so large an id.
        if (fs::is_directory(output)) writeInPlace(output / ".sitro-999999999-1", "half a page");
        return;
    }
    const fs::path& page = pages[(arg / 6) % pages.size()];
    switch (arg % 6) {
        case 0:
            std::ofstream(page, std::ios::binary | std::ios::app) << "<!-- added -->";
            return;
        case 1:
            writeByRename(page, "another page\n");
            return;
        case 2:
            fs::permissions(page, fs::perms::owner_read | fs::perms::owner_write);
            return;
        case 3:
            fs::remove(page);
            return;
        case 5:
            fs::create_hard_link(page, outside);
            return;
    }
}

// A file of the raw copies: in the raw folder static/ (or the raw file
// style.css), or its copy in public/.
inline fs::path rawFile(const Site& site, uint8_t arg, bool copy) {
    const char* names[] = {"style.css", "static/a.txt", "static/c/d.txt", "static/b.txt"};
    return site.root / (copy ? "public" : "sitro-input") / names[(arg >> 1) % 4];
}

// One edit, chosen by op, with arg choosing the post, the text and whether
// the file is saved in place or by rename.
inline void edit(Site& site, uint8_t op, uint8_t arg) {
    const bool inPlace = arg & 1;
    ModelPost* post = site.posts.empty() ? nullptr : &site.posts[arg % site.posts.size()];
    std::error_code ignored;
    switch (op % editKinds) {
        case 0:
        case 1:
            if (post) save(postFile(site, post->name, false), newText(site, arg), inPlace);
            return;
        case 2:
            if (post) save(postFile(site, post->name, true), newText(site, arg), inPlace);
            return;
        case 3:
            addPost(site, arg);
            break;
        case 4:
            if (post) site.posts.erase(site.posts.begin() + (post - site.posts.data()));
            break;
        case 5:
            if (site.posts.size() > 1) std::swap(site.posts.front(), site.posts[arg % site.posts.size()]);
            break;
        case 6:
            if (post) {
                const std::string name = named("r", ++site.made);
                for (bool thumb : {false, true}) fs::rename(postFile(site, post->name, thumb), postFile(site, name, thumb));
                post->name = name;
            }
            break;
        case 7: {
            const char* pages[] = {"<title>[sitro-title]</title>\n[sitro-content]\n",
                                   "[sitro-content][sitro-link]\n[sitro-content]", "[sitro-summary] [sitro-img]"};
            save(site.root / "sitro-input/page.html", pages[arg % 3], inPlace);
            return;
        }
        case 8:
            save(site.root / "sitro-input/thumb.html", arg % 2 ? "<p>[sitro-index-post-template]</p>\n" : "[x]", inPlace);
            return;
        case 9:
            site.brokenConfig = !site.brokenConfig;
            break;
        case 10:
            // Unreadable: a folder where the post's file was.
            if (post) {
                const fs::path file = postFile(site, post->name, arg & 2);
                fs::remove_all(file);
                fs::create_directories(file);
            }
            return;
        case 11:
            // Saved again with the same bytes.
            if (post && !fs::is_directory(postFile(site, post->name, false)))
                save(postFile(site, post->name, false), readAll(postFile(site, post->name, false)), inPlace);
            return;
        case 12:
            save(rawFile(site, arg, false), newText(site, arg / 16), inPlace);
            return;
        case 13:
            fs::remove(rawFile(site, arg, false), ignored);
            if (arg & 8) fs::remove_all(site.root / "sitro-input/static/c", ignored);
            return;
        case 14:
            // A copy in public/ changed by hand, which the next copy puts right.
            if (!fs::is_regular_file(rawFile(site, arg, true))) return;
            if (arg & 8)
                fs::permissions(rawFile(site, arg, true), fs::perms::owner_read | fs::perms::owner_write, ignored);
            else
                save(rawFile(site, arg, true), newText(site, arg / 16), inPlace);
            return;
        case 15:
            // Saved again with the same bytes.
            if (fs::is_regular_file(rawFile(site, arg, false)))
                save(rawFile(site, arg, false), readAll(rawFile(site, arg, false)), inPlace);
            return;
        case 16:
            touchOutput(site, arg);
            return;
    }
    writeConfig(site, inPlace);
}

// Every file and folder below folder with its type, mode and bytes.
inline std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        const std::string mode = std::to_string(info.st_mode) + ":";
        found[fs::relative(it->path(), folder).string()] =
            S_ISREG(info.st_mode) ? mode + readAll(it->path()) : mode;
    }
    return found;
}

// What the preview's watcher hands a build: the stamp of each file below
// sitro-input/ as a look just before the build saw it, by the path the build
// names it with.
using Looked = std::map<std::string, BuildMemory::Stamp>;

inline Looked lookAtInputs(const fs::path& root) {
    Looked seen;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root / "sitro-input", error), end; !error && it != end;
         it.increment(error)) {
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0) continue;
        seen[fs::relative(it->path(), root).string()] = {info.st_dev,         info.st_ino,          info.st_size,
                                                         info.st_mode,        info.st_mtim.tv_sec,  info.st_mtim.tv_nsec,
                                                         info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    }
    return seen;
}

// The paths seen differently by two looks.
inline std::vector<std::string> changedBetween(const Looked& before, const Looked& after) {
    std::vector<std::string> changed;
    for (const auto& [path, stamp] : after)
        if (!before.contains(path) || !(before.at(path) == stamp)) changed.push_back(path);
    for (const auto& [path, stamp] : before)
        if (!after.contains(path)) changed.push_back(path);
    return changed;
}

// Builds in folder, the console held back.
inline void buildIn(const fs::path& folder, BuildMemory* memory) {
    const fs::path back = fs::current_path();
    fs::current_path(folder);
    ConsoleCapture console;
    captureConsole(&console);
    buildSite(memory);
    captureConsole(nullptr);
    fs::current_path(back);
}

// How long the remembering build waits before it trusts a file's times
// (BuildMemory::settleNs): short, so that a sequence both reads files again
// and goes by their times.
inline int64_t settleForTests = 10'000'000;

// Sets memory up as the preview does: its folders of pages watched, pages
// swapped, and the stamps of the inputs taken from looked.
inline void rememberAsPreview(BuildMemory& memory, const Looked& looked) {
    memory.settleNs = settleForTests;
    memory.watchOutput = true;
    memory.swapPages = true;
    memory.lookedAt = [&looked](const std::string& path) -> std::optional<BuildMemory::Stamp> {
        const auto seen = looked.find(path);
        if (seen == looked.end()) return std::nullopt;
        return seen->second;
    };
}

// Runs the edits that data spells in a new site below scratch; the first
// step after which the two public/ folders differ, described, or nothing.
inline std::optional<std::string> replay(const uint8_t* data, size_t size, const fs::path& scratch) {
    Site site;
    site.root = scratch / "site";
    makeSite(site);
    BuildMemory memory;
    Looked looked = lookAtInputs(site.root);
    rememberAsPreview(memory, looked);
    buildIn(site.root, &memory);
    for (size_t i = 0; i + 1 < size; i += 2) {
        edit(site, data[i], data[i + 1]);
        Looked next = lookAtInputs(site.root);
        memory.changedSinceLast = changedBetween(looked, next);
        looked = std::move(next);
        const fs::path fresh = scratch / "fresh";
        fs::remove_all(fresh);
        fs::copy(site.root, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        buildIn(site.root, &memory);
        buildIn(fresh, nullptr);
        const auto remembered = tree(site.root / "public"), plain = tree(fresh / "public");
        if (remembered == plain) continue;
        std::string why = "after edit " + std::to_string(i / 2) + " (" + std::to_string(data[i] % editKinds) + ", " +
                          std::to_string(data[i + 1]) + "):";
        for (const auto& [name, content] : plain)
            if (!remembered.contains(name) || remembered.at(name) != content) why += " " + name;
        for (const auto& [name, content] : remembered)
            if (!plain.contains(name)) why += " +" + name;
        return why;
    }
    return std::nullopt;
}

}  // namespace site_edits
