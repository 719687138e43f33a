// sitro-new: adds a post to the site in the current folder: its Markdown file
// and thumbnail, and its entry in the configuration, edited in place so that
// the rest of the file stays as its author wrote it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/config_edit.h"
#include "core/errors.h"
#include "core/files.h"
#include "site/readConfig.h"
#include "site/site.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-new [--first] NAME \"Title\"\n"
    "Adds a post to the site in the current folder (the one that holds\n"
    "sitro-input/): writes NAME.md, which starts with \"# Title\", and\n"
    "NAME.thumb.md into the posts folder, keeping either when it exists, and adds\n"
    "the post to \"posts\" in sitro-input/sitro.json, leaving the rest of that\n"
    "file as it is. The page will be public/NAME.html.\n"
    "\n"
    "  --first     put the post first on the index page (default: last)\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "NAME may not be empty, start with \"-\", hold \"/\", \".\", a blank or one\n"
    "of ' \" # % ? < > (which a link must percent-encode), be \"index\", or give\n"
    "the page of a post already listed.\n"
    "\n"
    "Exit status: 0, or 1 when the post was not added; then nothing was changed.\n";

int fail(std::string_view message) { return reportFailure("sitro-new", message); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::optional<std::string> titleProblem(const std::string& title) {
    if (title.empty()) return "the title is empty";
    if (title.find_first_of("\r\n") != std::string::npos) return "the title must be one line";
    return std::nullopt;
}

// Why the posts already listed leave no room for the new one, if they do not.
std::optional<std::string> clashWithListed(const Config& config, const Post& post) {
    for (const Post& listed : config.Posts) {
        if (pagePath(listed) == pagePath(post))
            return "the post " + quoted(listed.Md) + " already gives the page " + pagePath(post);
        for (const std::string* file : {&post.Md, &post.Thumb})
            if (*file == listed.Md || *file == listed.Thumb)
                return "the post " + quoted(listed.Md) + " already uses the file " + quoted(*file);
    }
    return std::nullopt;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A configuration kept elsewhere behind a link is edited where it lies; the
// link stays.
std::string linkTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    const std::string target = resolved;
    std::free(resolved);
    return target;
}

struct NewFile {
    std::string path, content;
};

}  // namespace

int main(int argc, char** argv) {
    PostPlace place = PostPlace::Last;
    std::vector<std::string> words;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (arg == "-h" || arg == "--help")) {
            printOut(usage);
            return 0;
        } else if (!optionsEnd && arg == "--first") {
            place = PostPlace::First;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg + "; see sitro-new --help");
        } else {
            words.push_back(arg);
        }
    }
    if (words.size() != 2) return fail("give a NAME and a \"Title\"; see sitro-new --help");
    const std::string &name = words[0], &title = words[1];
    if (std::optional<std::string> problem = pageNameProblem(name)) return fail(*problem);
    if (std::optional<std::string> problem = titleProblem(title)) return fail(*problem);

    // Two additions at once must not both edit the configuration they read.
    FolderLock lock;
    if (MaybeError error = lockFolder(inputDir, LockMode::Exclusive, lock))
        return fail(error->message + "; run sitro-new in the folder that holds sitro-input/");
    const ReadResult file = tryReadFile(configPath);
    if (file.error) return fail(file.error->message);
    Config config;
    if (MaybeError error = decodeConfig(configPath, file.text, config)) return fail(error->message);

    const Post post{name + ".thumb.md", name + ".md", "", ""};
    if (std::optional<std::string> clash = clashWithListed(config, post)) return fail(*clash);
    const TextResult edited = addPost(configPath, file.text, post, place);
    if (edited.error) return fail(edited.error->message);

    completePostsDir(config);
    const NewFile files[] = {{markdownPath(config, post), "# " + title + "\n\nWrite the post here, in Markdown.\n"},
                             {thumbPath(config, post), "## " + title + "\n\nA line or two for the index page.\n"}};
    std::vector<std::string> created;
    const auto undo = [&] {
        for (const std::string& path : created) ::unlink(path.c_str());
    };
    std::string report;
    for (const NewFile& newFile : files) {
        if (exists(newFile.path)) {
            report += "kept " + newFile.path + ", which already exists\n";
            continue;
        }
        if (MaybeError error = tryCreateFile(newFile.path, newFile.content)) {
            undo();
            return fail(error->message);
        }
        created.push_back(newFile.path);
    }
    const std::string configFile = linkTarget(configPath);
    struct stat before {};
    const bool hadMode = ::stat(configFile.c_str(), &before) == 0;
    if (MaybeError error = tryWriteFile(configFile, edited.text)) {
        undo();
        return fail(error->message);
    }
    // The new file keeps the permissions the old one had.
    if (hadMode) (void)::chmod(configFile.c_str(), before.st_mode & 07777);

    for (const std::string& path : created) printStatus(Colour::Green, path);
    printOut(report);
    printStatus(Colour::Green, configPath);
    printOut("Added " + pagePath(post) + ": write " + files[0].path + ", then run sitro.\n");
    return 0;
}
