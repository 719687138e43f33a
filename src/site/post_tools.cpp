/*
 * Carries a change to a site's posts from the locked read of its input to the final write. The
 * texts read at the start stay in SiteInput, so that finishPostChange can tell whether the dates
 * differ. Edits go through one FileChanges, which takes them all back when it is destroyed before
 * keep is called.
 */
#include "site/post_tools.h"

#include <sys/stat.h>

#include "core/text.h"
#include "site/site.h"

MaybeError openSiteInput(std::string_view program, SiteInput& input) {
    // The lock comes before the first read, so no other tool that takes it can change the files
    // between reading and writing.
    if (MaybeError error = lockFolder(inputDir, LockMode::Exclusive, input.lock))
        return Error{error->message + "; run " + std::string(program) + " in the folder that holds " + inputDir};
    ReadResult file = tryReadFile(configPath);
    if (file.error) return file.error;
    input.configText = std::move(file.text);
    LoadedConfig loaded = loadConfig(configPath, input.configText);
    if (loaded.error) return loaded.error;
    input.config = std::move(loaded.config);
    struct stat info {};
    // Without a dates file datesText stays empty, which is no failure. lstat also sees a link that
    // leads nowhere, so that case fails in the read instead of passing for a missing file.
    if (::lstat(datesPath.c_str(), &info) != 0) return std::nullopt;
    ReadResult dates = tryReadFile(datesPath);
    if (dates.error) return dates.error;
    input.datesText = std::move(dates.text);
    return std::nullopt;
}

std::optional<size_t> postOfPage(const Config& c, std::string_view name) {
    for (size_t i = 0; i < c.Posts.size(); ++i)
        if (pageName(c.Posts[i].Md) == name) return i;
    return std::nullopt;
}

Post postNamed(std::string_view name) {
    const std::string base(name);
    return {base + std::string(thumbSuffix), base + ".md", "", ""};
}

std::optional<std::string> clashWithListed(const Config& c, const Post& post, std::optional<size_t> except) {
    const std::string page = plainPath(pagePath(post));
    for (size_t i = 0; i < c.Posts.size(); ++i) {
        // An empty except equals no index, so every listed post is then compared.
        if (i == except) continue;
        const Post& listed = c.Posts[i];
        if (plainPath(pagePath(listed)) == page)
            return "the post " + inQuotes(listed.Md) + " already gives the page " + pagePath(post);
        // Each file is held against both files of the listed post, since one file may not serve as
        // text here and thumb there.
        for (const std::string* file : {&post.Md, &post.Thumb})
            if (*file == listed.Md || *file == listed.Thumb)
                return "the post " + inQuotes(listed.Md) + " already uses the file " + inQuotes(*file);
    }
    for (const std::string& entry : c.CopyRaw)
        if (!entry.empty() && plainPath(rawCopy(entry).destination) == page)
            return "the \"copyRaw\" entry " + inQuotes(entry) + " already gives the page " + pagePath(post);
    return std::nullopt;
}

PageRemoval removePage(FileChanges& changes, const std::string& page, FolderLock& lock) {
    struct stat info {};
    if (::stat(outputFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    if (MaybeError error = lockFolder(outputDir, LockMode::Exclusive, lock)) return {error};
    // lstat does not follow a link at page, so a link is refused below as no regular file.
    if (::lstat(page.c_str(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode)) return {Error{"remove " + page + ": not a page sitro wrote (no regular file)"}};
    if (MaybeError error = changes.remove(page)) return {error};
    return {std::nullopt, true};
}

PostChangeEnd finishPostChange(FileChanges& changes, const SiteInput& input, const std::string& dates,
                               const std::string& config, const Post& post) {
    PostChangeEnd end;
    end.datesChanged = dates != input.datesText;
    // Without a dates file both texts are empty and equal, which keeps replace from failing on a
    // file that is not there.
    if (end.datesChanged)
        if ((end.error = changes.replace(datesPath, dates))) return end;
    if ((end.error = changes.replace(configPath, config))) return end;
    // Declared here so that the output folder stays locked until after keep, which deletes the
    // page that remove only set aside.
    FolderLock outputLock;
    const PageRemoval page = removePage(changes, pagePath(post), outputLock);
    if ((end.error = page.error)) return end;
    end.pageRemoved = page.removed;
    changes.keep();
    return end;
}

// Does not look at end.error, so it is for a change that succeeded: datesChanged is already true
// when replacing the dates file fails.
void printPostChangeEnd(const PostChangeEnd& end, const Post& post) {
    if (end.datesChanged) printStatus(Colour::Green, datesPath);
    printStatus(Colour::Green, configPath);
    if (end.pageRemoved) printOut("removed " + pagePath(post) + "\n");
}
