#include "main.h"

#include <sys/stat.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "files.h"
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

std::string thumbAnchors(const std::string& thumbTemplate) {
    std::string anchors;
    for (const Post& post : config.Posts) {
        const std::string path = thumbPath(config, post);
        const std::string html = convertReported(readFile(path), path);
        anchors += "<a href='" + anchorHref(config, post) + "'>" +
                   putHTMLToTemplate(thumbTemplate, {{std::string(thumbPlaceholderName), html}}) + "</a>";
    }
    return anchors;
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
    // The output folder is made and locked before anything is read, so a build
    // that had to wait for another reads the input as it is once its turn
    // comes. An existing folder is fine; when it cannot be made or locked the
    // writes into it report what is wrong.
    ::mkdir(outputFolder.c_str(), 0777);
    FolderLock buildLock;
    (void)lockFolder(outputFolder, LockMode::Exclusive, buildLock);

    readConfig(configPath);
    printOut(formatConfig(config));

    const std::string pageTemplate = readFile(inputPath(config.IndexTemplate));
    const std::string thumbTemplate = readFile(inputPath(config.PostThumbTemplate));

    std::set<std::string> written;
    const std::string anchors = thumbAnchors(thumbTemplate);
    writePage(indexPagePath, putHTMLToTemplate(pageTemplate, indexPlaceholders(config, anchors)), written);
    for (const Post& post : config.Posts) {
        const std::string path = markdownPath(config, post);
        const std::string markdown = readFile(path);
        const Placeholders placeholders = postPlaceholders(config, post, markdown, convertReported(markdown, path));
        writePage(pagePath(post), putHTMLToTemplate(pageTemplate, placeholders), written);
    }

    printOut("copying raw:\n");
    for (const std::string& entry : config.CopyRaw) copyRaw(inputPath(entry), outputDir);

    // The run never stops early, but its status tells whether anything failed.
    return anyFailureReported() ? 1 : 0;
}
#endif
