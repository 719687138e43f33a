#include "main.h"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "files.h"
#include "markdown/convert.h"
#include "readConfig.h"

std::string putHTMLToTemplate(const std::string& pageTemplate, const Placeholders& m) {
    std::vector<std::string> lines = getLines(pageTemplate);
    std::vector<size_t> next(m.size());
    for (std::string& line : lines) {
        // Where each placeholder occurs next, found again only once the scan has
        // passed it, so a line full of one placeholder is not rescanned for the
        // others at every occurrence.
        size_t k = 0;
        for (const auto& entry : m) next[k++] = entry.first.empty() ? std::string::npos : line.find(entry.first);
        std::string filled;
        size_t position = 0;
        for (;;) {
            size_t nearest = std::string::npos;
            const Placeholders::value_type* found = nullptr;
            k = 0;
            for (const auto& entry : m) {
                size_t& at = next[k++];
                if (at != std::string::npos && at < position) at = line.find(entry.first, position);
                if (at < nearest) {
                    nearest = at;
                    found = &entry;
                }
            }
            if (!found) break;
            filled.append(line, position, nearest - position).append(found->second);
            position = nearest + found->first.size();
        }
        line = filled.append(line, position);
    }
    return concatStringsWithJumps(lines);
}

// The fuzz targets link this unit for putHTMLToTemplate alone and bring their
// own entry point.
#ifndef SITRO_NO_ENTRY_POINT
namespace {

const std::string inputDir = "sitro-input/";
const std::string outputDir = "public/";

// The part of a post's Markdown file name before its first ".".
std::string baseName(const std::string& md) { return md.substr(0, md.find('.')); }

std::string pagePath(const Post& post) { return outputDir + baseName(post.Md) + ".html"; }

// The first line of the post's Markdown with every "# " taken out of its
// leading run of hash marks and blanks; the title text itself stays whole.
std::string postTitle(const std::string& markdown) {
    const std::string line = markdown.substr(0, markdown.find('\n'));
    const size_t runEnd = std::min(line.find_first_not_of("# "), line.size());
    std::string title;
    for (size_t i = 0; i < runEnd; ++i) {
        if (line.compare(i, 2, "# ") == 0)
            ++i;
        else
            title += line[i];
    }
    return title + line.substr(runEnd);
}

// The HTML of one Markdown file. The converter accepts every input, but a
// file can ask for more HTML than memory holds (a very wide table padded
// over many rows): that file is reported and counts as empty, and the run
// goes on with the next.
std::string convert(const std::string& markdown, const std::string& path) {
    try {
        return md::convertMarkdown(markdown);
    } catch (const std::bad_alloc&) {
        check(Error{"convert " + path + ": out of memory"});
        return "";
    }
}

std::string thumbAnchors(const std::string& thumbTemplate) {
    std::string anchors;
    for (const Post& post : config.Posts) {
        const std::string path = inputDir + config.PostsDir + post.Thumb;
        const std::string html = convert(readFile(path), path);
        anchors += "<a href='" + config.RelativePath + "/" + baseName(post.Md) + ".html'>" +
                   putHTMLToTemplate(thumbTemplate, {{"[sitro-index-post-template]", html}}) + "</a>";
    }
    return anchors;
}

Placeholders indexPlaceholders(const std::string& content) {
    return {{"[sitro-title]", config.Title},
            {"[sitro-content]", content},
            {"[sitro-summary]", config.MetaDescr},
            {"[sitro-img]", config.AbsoluteUrl + "/" + config.MetaImg},
            {"[sitro-link]", config.AbsoluteUrl}};
}

Placeholders postPlaceholders(const Post& post, const std::string& markdown, const std::string& path) {
    return {{"[sitro-title]", postTitle(markdown) + " - " + config.Title},
            {"[sitro-content]", convert(markdown, path)},
            {"[sitro-summary]", post.MetaDescr},
            {"[sitro-img]", config.AbsoluteUrl + "/" + post.MetaImg},
            {"[sitro-link]", config.AbsoluteUrl + "/" + baseName(post.Md) + ".html"}};
}

// Writes a page unless an earlier page of this run went to the same path:
// two posts must not silently replace one another.
void writePage(const std::string& path, const std::string& content, std::set<std::string>& written) {
    if (!written.insert(path).second) {
        check(Error{"write " + path + ": an earlier page of this run has the same path"});
        printStatus(Colour::Red, path);
        return;
    }
    writeFile(path, content);
}

}  // namespace

int main() {
    // A reader that goes away early must not end the build.
    std::signal(SIGPIPE, SIG_IGN);

    printOut("Sitro version: v0_20210717\n");
    readConfig(inputDir + "sitro.json");
    printOut(formatConfig(config));
    ::mkdir("public", 0777);  // an existing directory is fine; a real failure shows in the writes

    const std::string pageTemplate = readFile(inputDir + config.IndexTemplate);
    const std::string thumbTemplate = readFile(inputDir + config.PostThumbTemplate);

    std::set<std::string> written;
    const std::string anchors = thumbAnchors(thumbTemplate);
    writePage(outputDir + "index.html", putHTMLToTemplate(pageTemplate, indexPlaceholders(anchors)), written);
    for (const Post& post : config.Posts) {
        const std::string path = inputDir + config.PostsDir + post.Md;
        const std::string markdown = readFile(path);
        writePage(pagePath(post), putHTMLToTemplate(pageTemplate, postPlaceholders(post, markdown, path)), written);
    }

    printOut("copying raw:\n");
    for (const std::string& entry : config.CopyRaw) copyRaw(inputDir + entry, outputDir);

    // The run never stops early, but its status tells whether anything failed.
    return anyFailureReported() ? 1 : 0;
}
#endif
