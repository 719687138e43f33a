// sitro-serve: builds the site as sitro does, serves public/ on a loopback
// port, and builds again whenever an input changes; the open pages reload
// themselves after each build.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core/command_line.h"
#include "core/errors.h"
#include "serve/preview.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-serve [--port N] [--bind ADDRESS] [--verbose]\n"
    "Builds the site in this folder (the one that holds sitro-input/) exactly as\n"
    "sitro does, serves public/ at http://127.0.0.1:8000/, builds again whenever\n"
    "an input named by sitro-input/sitro.json changes, and makes the open pages\n"
    "reload after each build. Each build after the first reads, converts and\n"
    "writes only what changed; it is told in one line (what changed, pages\n"
    "written, milliseconds, failures), then its failures. /feed.xml and\n"
    "/sitemap.xml are what sitro-feed would write, made in memory. Ctrl-C stops it.\n"
    "\n"
    "  --port N        listen on port N; without it, the first free port of\n"
    "                  8000 to 8009\n"
    "  --bind ADDRESS  listen on ADDRESS instead of 127.0.0.1 (other machines\n"
    "                  may then see the preview)\n"
    "  --verbose       print all that sitro prints, for every build\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 when stopped by Ctrl-C, 1 when it could not start, 2 for a\n"
    "command line it cannot use.\n";

std::optional<int> parsePort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// The options, or the line that says what is wrong with them.
std::variant<PreviewOptions, std::string> parseOptions(const CommandLine& line) {
    if (line.wrong) return *line.wrong;
    if (std::optional<std::string> wrong = unexpectedOperand(line, 0)) return *wrong;
    PreviewOptions options;
    options.verbose = line.has("--verbose");
    if (const std::optional<std::string_view> address = line.value("--bind")) {
        if (address->empty()) return "--bind needs an address";
        options.address = std::string(*address);
    }
    if (const std::optional<std::string_view> port = line.value("--port"))
        if (!(options.port = parsePort(*port)))
            return "--port needs a number from 1 to 65535, not \"" + std::string(*port) + "\"";
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr OptionSpec accepted[] = {{"--port", true}, {"--bind", true}, {"--verbose", false}};
    const CommandLine line = readCommandLine(argc, argv, accepted);
    if (line.help || line.version) return *answerCommandLine({"sitro-serve", usage, versionBanner}, line);
    const auto parsed = parseOptions(line);
    if (const std::string* wrong = std::get_if<std::string>(&parsed)) return usageError("sitro-serve", *wrong);
    // The feed of a large site is made in blocks of many megabytes, again
    // after each change; taken from the system and given back whole, they
    // leave no heap behind between builds.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Ctrl-C and termination are taken by one thread of their own; every
    // other thread, started later, inherits the block.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A signal that is ignored (as a shell ignores Ctrl-C for a command it
    // starts in the background) never reaches sigwait; a handler, which
    // never runs while the signal is blocked, makes sure it is delivered.
    struct sigaction delivered {};
    delivered.sa_handler = [](int) {};
    sigaction(SIGINT, &delivered, nullptr);
    sigaction(SIGTERM, &delivered, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    PreviewControl control;
    std::thread signals([&control, &stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        control.stop();
    });
    const MaybeError failure = runPreview(std::get<PreviewOptions>(parsed), control);
    // A preview that could not start still has its signal thread waiting.
    if (failure) pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    return failure ? reportFailure("sitro-serve", failure->message) : 0;
}
