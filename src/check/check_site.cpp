// The checks of a whole site: inputs named by the configuration, templates,
// Markdown files and the built pages, all read and none changed.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "check/checker.h"
#include "check/findings.h"
#include "core/files.h"
#include "core/folder_lock.h"
#include "site/site.h"

namespace fs = std::filesystem;

bool isFile(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

bool leadsToSomething(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::vector<SitePage> writtenPages(const Config& c) {
    std::vector<SitePage> pages = sitePages(c);
    std::erase_if(pages, [](const SitePage& page) { return page.shadowedBy.has_value(); });
    return pages;
}

namespace {

// The configuration file first, then the other inputs, then the output.
int fileRank(const std::string& file) {
    if (file == configPath) return 0;
    return file.starts_with(inputDir) ? 1 : 2;
}

}  // namespace

SiteCheck checkSite() {
    Checker checker;
    const ReadResult file = tryReadFile(configPath);
    if (file.error) {
        checker.error("configuration", configPath, 1, file.error->message);
    } else {
        checkLineEnds(checker, configPath, file.text);
        checker.read = checkConfig(configPath, file.text);
        for (Finding& finding : checker.read.findings) {
            finding.kind = "configuration";
            checker.findings.push_back(finding);
        }
    }
    if (checker.read.wellFormed) {
        checkInputs(checker);
        // A build that is running finishes before its pages are read.
        FolderLock lock;
        (void)lockFolder(outputFolder, LockMode::Shared, lock);
        checkPages(checker);
    }
    std::vector<Finding> findings = std::move(checker.findings);
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return std::tuple(fileRank(a.file), a.file, a.line) < std::tuple(fileRank(b.file), b.file, b.line);
    });
    return {std::move(findings), checker.pages, checker.links};
}
