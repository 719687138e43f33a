// sitro: builds the site in the current folder.

#include <csignal>
#include <new>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "site/build.h"
#include "site/version.h"

namespace {

const std::string usage =
    "Usage: sitro [--help | --version]\n"
    "Builds the site described by sitro-input/sitro.json into public/, in the current folder.\n"
    "  -h, --help  print this help and build nothing\n"
    "  --version   print the version and build nothing\n";

// The run never stops early, but its status tells whether anything failed,
// a console that could not be written to included.
int exitStatus() {
    check(consoleWriteError());
    return anyFailureReported() || consoleWriteError() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away early must not end the build, and neither must a
    // write beyond the file-size limit: it fails and is reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // Every argument is one of the two requests below or a mistake: a build
    // never starts on a command line it did not understand.
    const std::string_view first = argc > 1 ? argv[1] : "";
    const bool help = first == "-h" || first == "--help", version = first == "--version";
    if (argc > 2 || (argc == 2 && !help && !version)) {
        const char* unexpected = argv[help || version ? 2 : 1];
        printError("sitro: unexpected argument '" + std::string(unexpected) + "'\n" + usage);
        return 2;
    }
    if (help || version) {
        printOut(help ? std::string_view(usage) : versionBanner);
        return exitStatus();
    }

    try {
        buildSite();
    } catch (const std::bad_alloc&) {
        check(Error{"build: out of memory"});
    }
    return exitStatus();
}
