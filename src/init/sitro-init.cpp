// sitro-init: writes a starter site, built into the program, into a folder,
// so that a new blog builds at once and shows how the parts fit together.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/errors.h"
#include "init/embedded.h"
#include "core/files.h"
#include "site/site.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-init [DIR]\n"
    "Writes a starter blog into DIR (default: the current folder), made when\n"
    "missing: sitro-input/ with sitro.json, a page and a thumbnail template, a\n"
    "stylesheet, a welcome post and a 404 page. Refuses a folder that already\n"
    "holds sitro-input/; never replaces a file.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0; 1 when the site could not be written; 2 for a command line\n"
    "it cannot use.\n";

int fail(std::string_view message) { return reportFailure("sitro-init", message); }

std::string reason() { return systemReason(errno); }

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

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

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = readCommandLine(argc, argv, {});
    if (std::optional<int> status = answerCommandLine({"sitro-init", usage, versionBanner}, line)) return *status;
    const std::vector<std::string> folders(line.operands.begin(), line.operands.end());
    if (folders.size() > 1) return usageError("sitro-init", "give at most one folder");
    const std::string folder = folders.empty() ? "." : folders[0];
    if (folder.empty()) return fail("the folder name is empty");
    const std::string prefix = folder == "." ? "" : folder.ends_with('/') ? folder : folder + "/";

    const std::string input = prefix + inputDir;
    if (exists(input)) return fail(input + " already exists; nothing was written");
    if (MaybeError error = makeFolders(folder)) return fail(error->message);
    // Made here, not found, so that two runs into one folder never mix.
    if (::mkdir(input.c_str(), 0777) != 0)
        return fail(errno == EEXIST ? input + " already exists; nothing was written"
                                    : "mkdir " + input + ": " + reason());

    for (const EmbeddedFile& file : starterFiles()) {
        const std::string path = prefix + std::string(file.path);
        const size_t slash = path.rfind('/');
        if (MaybeError error = makeFolders(path.substr(0, slash))) return fail(error->message);
        if (MaybeError error = tryCreateFile(path, file.content)) return fail(error->message);
        printStatus(Colour::Green, path);
    }
    printNextSteps(folder);
    return 0;
}
