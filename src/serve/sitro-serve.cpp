// sitro-serve: builds the site as sitro does, serves public/ on a loopback
// port, and builds again whenever an input changes; the open pages reload
// themselves after each build.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core/command_line.h"
#include "core/errors.h"
#include "core/url.h"
#include "serve/http.h"
#include "serve/notify.h"
#include "serve/paths.h"
#include "serve/reload.h"
#include "serve/watch.h"
#include "site/build.h"
#include "site/site.h"
#include "site/version.h"

namespace {

constexpr std::string_view usage =
    "Usage: sitro-serve [--port N] [--bind ADDRESS] [--verbose]\n"
    "Builds the site in this folder (the one that holds sitro-input/) exactly as\n"
    "sitro does, serves public/ at http://127.0.0.1:8000/, builds again whenever\n"
    "an input named by sitro-input/sitro.json changes, and makes the open pages\n"
    "reload after each build. Each build after the first reads, converts and\n"
    "writes only what changed; it is told in one line (what changed, pages\n"
    "written, milliseconds, failures), then its failures. Ctrl-C stops it.\n"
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

constexpr int defaultPort = 8000;
constexpr int portsTried = 10;
// How often the inputs are looked at while folder events tell of changes:
// rarely, for mounts that deliver no events.
constexpr std::chrono::seconds rareLookInterval{1};

struct Options {
    std::optional<int> port;
    std::string address = "127.0.0.1";
    bool verbose = false;
};

void say(std::string_view line) { printLine("sitro-serve", line); }

std::optional<int> parsePort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// The options, or the line that says what is wrong with them.
std::variant<Options, std::string> parseOptions(const CommandLine& line) {
    if (line.wrong) return *line.wrong;
    if (std::optional<std::string> wrong = unexpectedOperand(line, 0)) return *wrong;
    Options options;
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

std::string siteAddress(const std::string& address, int port, const std::string& prefix) {
    const bool bare6 = address.find(':') != std::string::npos && address.front() != '[';
    return "http://" + (bare6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + prefix + "/";
}

// Whether another preview serves this folder already. The first one holds a
// lock on the folder (never on public/, which each build locks for itself)
// for as long as it runs.
bool anotherPreviewServes() {
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0) return false;  // held until this process ends
    const bool held = errno == EWOULDBLOCK;
    ::close(folder);
    return held;
}

// Listens on the port asked for, or on the first free one from the default;
// says so when that is not the port the writer would expect.
std::optional<int> listen(PreviewServer& server, const Options& options, bool anotherPreview) {
    const int first = options.port.value_or(defaultPort);
    const int last = options.port ? first : first + portsTried - 1;
    for (int port = first; port <= last; ++port) {
        const int error = server.bind(options.address, port);
        if (error == 0) {
            if (anotherPreview)
                say("another preview already serves this folder; this one listens on port " + std::to_string(port));
            else if (port != first)
                say("port " + std::to_string(first) + " is taken; listening on port " + std::to_string(port) +
                    " instead");
            return port;
        }
        if (error == PreviewServer::doesNotResolve) {
            say("cannot listen on " + options.address + ": the name does not resolve");
            return std::nullopt;
        }
        if (error != EADDRINUSE || options.port) {
            say("cannot listen on " + siteAddress(options.address, port, "") + ": " + systemReason(error));
            return std::nullopt;
        }
    }
    say("cannot listen on " + options.address + ": ports " + std::to_string(first) + " to " + std::to_string(last) +
        " are all in use; choose another with --port");
    return std::nullopt;
}

// Set by the signal thread; a build then running ends at its next page.
std::atomic<bool> stopRequested = false;

std::string counted(size_t count, std::string_view what) {
    return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
}

// One build, in this process, from what the builds before it left in
// memory; then every open page hears of it, failed or not, so that the
// console's red lines and the pages agree. The console shows the build in
// one line and then its failures, or with verbose all that sitro prints.
void build(BuildMemory& memory, const std::string& trigger, bool verbose, BuildNews& news) {
    if (stopRequested) return;
    ConsoleCapture console;
    memory.onWait = [&console] {
        captureConsole(nullptr);
        say("waiting for public/, which another build holds");
        captureConsole(&console);
    };
    const auto start = std::chrono::steady_clock::now();
    captureConsole(&console);
    try {
        buildSite(&memory);
    } catch (const std::bad_alloc&) {
        check(Error{"build: out of memory"});
    }
    captureConsole(nullptr);
    if (stopRequested) return;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (verbose) printOut(console.out);
    say("built after " + trigger + ": " + counted(memory.pagesWritten, "page") + " written in " +
        std::to_string(took.count()) + " ms, " + counted(console.failures.size(), "failure"));
    printError(console.err);
    if (!verbose)
        for (const std::string& line : console.redLines) printStatus(Colour::Red, line);
    news.announce();
}

}  // namespace

int main(int argc, char** argv) {
    constexpr OptionSpec accepted[] = {{"--port", true}, {"--bind", true}, {"--verbose", false}};
    const CommandLine line = readCommandLine(argc, argv, accepted);
    if (line.help || line.version) return *answerCommandLine({"sitro-serve", usage, versionBanner}, line);
    const auto parsed = parseOptions(line);
    if (const std::string* wrong = std::get_if<std::string>(&parsed)) return usageError("sitro-serve", *wrong);
    const Options& options = std::get<Options>(parsed);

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

    if (::access(configPath.c_str(), F_OK) != 0) {
        say("there is no " + configPath + " here: run sitro-serve in the folder that holds " + inputDir +
            " (sitro-init makes one)");
        return 1;
    }

    BuildNews news(maxEventStreams);
    PreviewServer server(news, outputFolder);
    const std::optional<int> port = listen(server, options, anotherPreviewServes());
    if (!port) return 1;
    if (!isLoopback(options.address))
        say("warning: listening on " + options.address + ": other machines can reach this preview");

    FolderNotifier notifier;
    std::thread signals([&notifier, &stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        stopRequested = true;
        notifier.stop();
    });

    // Pages are served from the start, even while the first build is held
    // up (by another build that holds public/, say): what public/ holds is
    // always whole.
    BuildMemory memory;
    memory.stop = &stopRequested;
    InputWatcher watcher;
    // The pages are served under the path that the index page's links start
    // with, when relativePath gives one ("/blog", "https://host/blog").
    std::string prefix = addressPath(watcher.config().RelativePath);
    server.setPrefix(prefix);
    std::thread serving([&server] { server.run(); });
    build(memory, "the start", options.verbose, news);
    if (!stopRequested)
        say("serving " + siteAddress(options.address, *port, prefix) + " and watching " +
            std::to_string(watcher.watchedCount()) + " inputs; Ctrl-C stops");

    while (!stopRequested) {
        notifier.watch(watcher.folders());
        // With folder events to wake it, the loop need not look often.
        const auto wait = notifier.active() && !watcher.settling() ? rareLookInterval : watcher.nextPoll();
        if (notifier.wait(std::chrono::duration_cast<std::chrono::milliseconds>(wait)) ==
            FolderNotifier::Woken::Stopped)
            break;
        if (!watcher.poll(std::chrono::steady_clock::now())) continue;
        const std::string nextPrefix = addressPath(watcher.config().RelativePath);
        if (nextPrefix != prefix) {
            prefix = nextPrefix;
            server.setPrefix(prefix);
            say("now serving " + siteAddress(options.address, *port, prefix));
        }
        build(memory, watcher.takeChanges(), options.verbose, news);
    }

    server.stop();
    serving.join();
    signals.join();
    return 0;
}
