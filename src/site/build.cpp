#include "site/build.h"

#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/folder_lock.h"
#include "markdown/convert.h"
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

// Claims the file of a page; false when an earlier page of this run has it.
bool claim(const SitePage& page, Claims& claims) {
    const std::optional<FileIdentity> existing = fileIdentity(page.path);
    return (!existing || claims.files.insert(*existing).second) && !page.shadowedBy;
}

// Writes a page whose inputs were all read (content), unless an earlier page
// of this run claimed the same file; reports a page left unwritten.
void writePage(const SitePage& page, const FileContent* content, Claims& claims) {
    const std::string& path = page.path;
    const bool free = claim(page, claims);
    if (!content) return keepOutput(path);
    if (!free) {
        check(Error{"write " + path + ": an earlier page of this run has the same path"});
        return keepOutput(path);
    }
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (claims.folders.insert(folder).second) removeStaleTemporaries(outputDir, folder);
    if (!writeFileBelowChecked(outputDir, path, *content)) return;
    if (const std::optional<FileIdentity> written = fileIdentity(path)) claims.files.insert(*written);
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

// The anchors of the index page, one per post around its filled thumbnail;
// nothing when the thumbnail template or a thumbnail could not be read or
// converted. Every thumbnail is still read, so each failure is reported.
std::optional<std::string> thumbAnchors(const std::optional<std::string>& thumbTemplate) {
    std::string anchors;
    bool complete = thumbTemplate.has_value();
    for (const Post& post : config.Posts) {
        const std::string path = thumbPath(config, post);
        const std::optional<std::string> markdown = readFileChecked(path);
        const std::optional<std::string> html = markdown ? convertChecked(*markdown, path) : std::nullopt;
        complete = complete && html;
        if (complete) anchors += indexAnchor(config, post, *thumbTemplate, *html);
    }
    if (!complete) return std::nullopt;
    return anchors;
}

void buildIndex(const SitePage& index, const std::optional<std::string>& pageTemplate,
                const std::optional<std::string>& thumbTemplate, Claims& claims) {
    guarded(index.path, [&] {
        const std::optional<std::string> anchors = thumbAnchors(thumbTemplate);
        if (!pageTemplate || !anchors) return writePage(index, nullptr, claims);
        const Placeholders m = indexPlaceholders(config, *anchors);
        const FileContent page = filledPage(index.path, *pageTemplate, m, nullptr);
        writePage(index, &page, claims);
    });
}

void buildPost(const SitePage& postPage, const std::optional<std::string>& pageTemplate, Claims& claims) {
    const Post& post = *postPage.post;
    const std::string& path = postPage.path;
    guarded(path, [&] {
        const std::string markdownFile = markdownPath(config, post);
        const std::optional<std::string> markdown = readFileChecked(markdownFile);
        if (!pageTemplate || !markdown) return writePage(postPage, nullptr, claims);
        Placeholders m = postPlaceholders(config, post, *markdown, "");
        const StreamedHtml streamed{*markdown, markdownFile};
        if (timesFilled(*pageTemplate, m, contentPlaceholderName) < 2) {
            const FileContent page = filledPage(path, *pageTemplate, m, &streamed);
            return writePage(postPage, &page, claims);
        }
        // A template that takes the HTML more than once: it is made once and
        // held, rather than made again for each place.
        std::optional<std::string> html = convertChecked(*markdown, markdownFile);
        if (!html) return writePage(postPage, nullptr, claims);
        m[std::string(contentPlaceholderName)] = std::move(*html);
        const FileContent page = filledPage(path, *pageTemplate, m, nullptr);
        writePage(postPage, &page, claims);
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

void copyRawEntry(const std::string& entry) {
    const std::string source = inputPath(entry);
    if (publishesInput(source)) {
        check(Error{"copy " + source + ": would publish the input folder"});
        printStatus(Colour::Red, source + " --> to --> " + outputDir);
        return;
    }
    copyRaw(source, outputDir);
}

}  // namespace

void buildSite() {
    printOut(versionBanner);
    // The output folder is made and locked before anything is read, so a build
    // that had to wait for another reads the input as it is once its turn
    // comes. An existing folder is fine; when it cannot be made or locked the
    // writes into it report what is wrong.
    const bool madeOutput = ::mkdir(outputFolder.c_str(), 0777) == 0;
    FolderLock buildLock;
    (void)lockFolder(outputFolder, LockMode::Exclusive, buildLock);

    const bool configured = readConfig(configPath);
    printOut(formatConfig(config));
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
    Claims claims;
    claims.folders.insert(outputDir);
    removeStaleTemporaries(outputDir, outputDir);
    const std::vector<SitePage> pages = sitePages(config);
    buildIndex(pages.front(), pageTemplate, thumbTemplate, claims);
    for (size_t i = 1; i < pages.size(); ++i) buildPost(pages[i], pageTemplate, claims);

    printOut("copying raw:\n");
    for (const std::string& entry : config.CopyRaw) copyRawEntry(entry);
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
