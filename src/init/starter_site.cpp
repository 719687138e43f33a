#include "init/starter_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "core/url.h"
#include "init/embedded.h"
#include "markdown/html.h"
#include "site/attributes.h"
#include "site/config_edit.h"
#include "site/site.h"

namespace {

std::string reason() { return systemReason(errno); }

// Makes the folder and those above it that are missing, as mkdir -p does.
MaybeError makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!folder.empty() && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return Error{"mkdir " + folder + ": " + reason()};
        if (slash == std::string::npos) return std::nullopt;
    }
}

// The folder as the user types it in a shell.
std::string shellWord(const std::string& text) {
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-+") ==
            std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void printNextSteps(const std::string& folder) {
    std::string text = "\nYour blog is ready";
    if (folder != ".") text += " in " + folder;
    text += ". Next:\n";
    if (folder != ".") text += "  cd " + shellWord(folder) + "\n";
    text +=
        "  sitro                    build it into public/ (open public/index.html)\n"
        "  sitro-serve              preview it in a browser as you write\n"
        "  sitro-new NAME \"Title\"   add a post\n";
    printOut(text);
}

const std::string starterConfig = "sitro-input/sitro.json", starterPage = "sitro-input/templates/page.html";

// content with the one occurrence of from replaced by to; nothing when from
// does not occur exactly once.
std::optional<std::string> replacedOnce(std::string_view content, std::string_view from, std::string_view to) {
    const size_t at = content.find(from);
    if (at == std::string_view::npos || content.find(from, at + 1) != std::string_view::npos) return std::nullopt;
    return std::string(content.substr(0, at)).append(to).append(content.substr(at + from.size()));
}

struct StarterFile {
    std::string path, content;
};

// The starter with the given title and address, or why they cannot go in.
struct Starter {
    std::vector<StarterFile> files;
    std::optional<std::string> problem;
};

Starter makeStarter(std::string_view title, std::string_view url) {
    Starter starter;
    const std::optional<std::string> titleJson = jsonString(title), urlJson = jsonString(url);
    if (!titleJson || !urlJson) return {{}, "the title and the address must be valid UTF-8"};
    std::string titleHtml;
    md::escapeText(title, titleHtml);
    for (const EmbeddedFile& file : starterFiles()) {
        std::optional<std::string> content(file.content);
        if (file.path == starterConfig) {
            content = replacedOnce(*content, inQuotes(starterTitle), *titleJson);
            if (content) content = replacedOnce(*content, inQuotes(starterAddress), *urlJson);
        } else if (file.path == starterPage) {
            const std::vector<AttributeUse> uses =
                attributeUses(inputPath("templates/page.html"), *content,
                              {std::begin(pagePlaceholderNames), std::end(pagePlaceholderNames)});
            // Every page's title ends in the blog's, and the address starts every link.
            if (std::optional<std::string> ending = attributeEnding(title, "[sitro-title]", uses))
                return {{}, "the title " + *ending};
            content = replacedOnce(*content, std::string(">").append(starterTitle).append("<"), ">" + titleHtml + "<");
        }
        if (!content) return {{}, "the built-in " + std::string(file.path) + " has no single place for the title"};
        starter.files.push_back({std::string(file.path), std::move(*content)});
    }
    return starter;
}

// Writes the starter below stage, a hidden folder beside where it goes, so
// that it is complete before it takes its place.
MaybeError writeStarter(const std::string& stage, const std::vector<StarterFile>& files) {
    if (::mkdir(stage.c_str(), 0777) != 0) return Error{"mkdir " + stage + ": " + reason()};
    for (const StarterFile& file : files) {
        const std::string path = stage + file.path.substr(inputDir.size());
        if (MaybeError error = makeFolders(path.substr(0, path.rfind('/')))) return error;
        if (MaybeError error = tryCreateFile(path, file.content)) return error;
    }
    return std::nullopt;
}

// Moves the staged folder to target when nothing stands there, or fails
// with errno set.
bool placeNoReplace(const std::string& stage, const std::string& target) {
    if (::renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a folder that appeared meanwhile is
    // refused by rename itself unless it is empty.
    if (fileIdentity(target)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(stage.c_str(), target.c_str()) == 0;
}

}  // namespace

MaybeError writeStarterSite(const std::string& folder, std::string_view title, std::string_view url) {
    if (folder.empty()) return Error{"the folder name is empty"};
    if (title.empty()) return Error{"the title is empty"};
    if (title.find_first_of("\r\n") != std::string::npos) return Error{"the title must be one line"};
    if (std::optional<std::string> fault = baseAddressFault(url))
        return Error{"the address " + inQuotes(url) + ": " + *fault};
    const Starter starter = makeStarter(title, url);
    if (starter.problem) return Error{*starter.problem};

    const std::string prefix = folder == "." ? "" : folder.ends_with('/') ? folder : folder + "/";
    const std::string input = prefix + inputDir;
    const std::string target = input.substr(0, input.size() - 1);
    if (fileIdentity(target)) return Error{input + " already exists; nothing was written"};
    if (MaybeError error = makeFolders(folder)) return error;

    const std::string stage = prefix + ".sitro-init-" + std::to_string(::getpid()) + "/";
    MaybeError error = writeStarter(stage, starter.files);
    // Never over anything, not even an empty folder: two runs into one
    // folder never mix.
    if (!error && !placeNoReplace(stage, target))
        error = Error{errno == EEXIST || errno == ENOTEMPTY ? input + " already exists"
                                                            : "rename " + stage + " to " + input + ": " + reason()};
    if (error) {
        std::error_code ignored;
        std::filesystem::remove_all(stage, ignored);
        return Error{error->message + "; nothing was written"};
    }
    for (const StarterFile& file : starter.files) printStatus(Colour::Green, prefix + file.path);
    printNextSteps(folder);
    return std::nullopt;
}
