#include "serve/preview.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/url.h"
#include "serve/documents.h"
#include "serve/http.h"
#include "serve/paths.h"
#include "serve/reload.h"
#include "serve/watch.h"
#include "site/build.h"
#include "site/site.h"

namespace {

constexpr int defaultPort = 8000;
constexpr int portsTried = 10;
// How often the inputs are looked at while folder events tell of changes:
// rarely, for mounts that deliver no events.
constexpr std::chrono::seconds rareLookInterval{1};

void say(std::string_view line) { printLine("sitro-serve", line); }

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

struct Listening {
    int port = 0;
    MaybeError error;  // why it listens nowhere
};

// Listens on the port asked for, or on the first free one from the default;
// says so when that is not the port the writer would expect.
Listening listen(PreviewServer& server, const PreviewOptions& options, bool anotherPreview) {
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
            return {port, std::nullopt};
        }
        if (error == PreviewServer::doesNotResolve)
            return {0, Error{"cannot listen on " + options.address + ": the name does not resolve"}};
        if (error != EADDRINUSE || options.port)
            return {0,
                    Error{"cannot listen on " + siteAddress(options.address, port, "") + ": " + systemReason(error)}};
    }
    return {0, Error{"cannot listen on " + options.address + ": ports " + std::to_string(first) + " to " +
                     std::to_string(last) + " are all in use; choose another with --port"}};
}

std::string counted(size_t count, std::string_view what) {
    return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
}

// One build, in this process, from what the builds before it left in
// memory; its failures. The console shows it in one line (what set it off,
// pages written, milliseconds, failures) and then its failures, or with
// verbose all that sitro prints.
std::vector<std::string> build(BuildMemory& memory, const std::string& trigger, bool verbose) {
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
    if (*memory.stop) return {};
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (verbose) printOut(console.out);
    say("built after " + trigger + ": " + counted(memory.pagesWritten, "page") + " written in " +
        std::to_string(took.count()) + " ms, " + counted(console.failures.size(), "failure"));
    printError(console.err);
    if (!verbose)
        for (const std::string& line : console.redLines) printStatus(Colour::Red, line);
    return std::move(console.failures);
}

// Tells control that the preview watches no more, however runPreview returns.
struct WatchEnd {
    std::atomic<bool>& ended;
    ~WatchEnd() { ended = true; }
};

}  // namespace

void PreviewControl::stop() {
    stopRequested_ = true;
    notifier_.stop();
    // A build ends at its next page: every page is whole at any moment.
    while (!watchEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

MaybeError runPreview(const PreviewOptions& options, PreviewControl& control) {
    const WatchEnd watchEnd{control.watchEnded_};
    if (::access(configPath.c_str(), F_OK) != 0)
        return Error{"there is no " + configPath + " here: run sitro-serve in the folder that holds " + inputDir +
                     " (sitro-init makes one)"};

    BuildNews news(maxEventStreams);
    SiteDocuments documents;
    PreviewServer server(news, outputFolder, &documents);
    const Listening listening = listen(server, options, anotherPreviewServes());
    if (listening.error) return listening.error;
    const int port = listening.port;
    control.port_ = port;
    if (!isLoopback(options.address))
        say("warning: listening on " + options.address + ": other machines can reach this preview");

    // Then every open page hears of each build, failed or not, so that the
    // console's red lines and the pages agree.
    BuildMemory memory;
    memory.stop = &control.stopRequested_;
    memory.watchOutput = true;
    memory.swapPages = true;
    const auto buildAfter = [&](const std::string& trigger) {
        if (control.stopRequested_) return;
        std::vector<std::string> failures = build(memory, trigger, options.verbose);
        documents.built(memory);
        if (!control.stopRequested_) news.announce(std::move(failures));
    };

    // Pages are served from the start, even while the first build is held
    // up (by another build that holds public/, say): what public/ holds is
    // always whole.
    InputWatcher watcher;
    // The build goes by the watcher's last look instead of looking at every
    // input again.
    memory.lookedAt = [&watcher](const std::string& path) -> std::optional<BuildMemory::Stamp> {
        const auto seen = watcher.states().find(path);
        if (seen == watcher.states().end() || !seen->second.exists) return std::nullopt;
        const FileState& state = seen->second;
        constexpr int64_t second = 1'000'000'000;
        return BuildMemory::Stamp{state.device,
                                  state.inode,
                                  state.size,
                                  state.mode,
                                  static_cast<time_t>(state.modifiedNs / second),
                                  static_cast<long>(state.modifiedNs % second),
                                  static_cast<time_t>(state.changedNs / second),
                                  static_cast<long>(state.changedNs % second)};
    };
    // The pages are served under the path that the index page's links start
    // with, when relativePath gives one ("/blog", "https://host/blog").
    std::string prefix = addressPath(watcher.config().RelativePath);
    server.setPrefix(prefix);
    std::thread serving([&server] { server.run(); });
    buildAfter("the start");
    if (!control.stopRequested_)
        say("serving " + siteAddress(options.address, port, prefix) + " and watching " +
            std::to_string(watcher.watchedCount()) + " inputs; Ctrl-C stops");

    FolderNotifier& notifier = control.notifier_;
    while (!control.stopRequested_) {
        notifier.watch(watcher.folders());
        // With folder events to wake it, the loop need not look often.
        const auto wait = notifier.active() && !watcher.settling() ? rareLookInterval : watcher.nextPoll();
        FolderNotifier::Named named;
        const FolderNotifier::Woken woken =
            notifier.wait(std::chrono::duration_cast<std::chrono::milliseconds>(wait), &named);
        if (woken == FolderNotifier::Woken::Stopped) break;
        // A save names its file: that one is looked at and built at once.
        // Anything else (sitro.json, raw folders, lost events, the rare look
        // when time has passed) is a look at every input.
        std::optional<bool> due;
        if (woken == FolderNotifier::Woken::FolderEvent && !named.unnamed) due = watcher.pollNamed(named.paths);
        if (!due) due = watcher.poll(std::chrono::steady_clock::now());
        if (!*due) continue;
        const std::string nextPrefix = addressPath(watcher.config().RelativePath);
        if (nextPrefix != prefix) {
            prefix = nextPrefix;
            server.setPrefix(prefix);
            say("now serving " + siteAddress(options.address, port, prefix));
        }
        // Every other input is as the last build took it.
        memory.changedSinceLast = watcher.changedPaths();
        buildAfter(watcher.takeChanges());
    }

    documents.stop();
    server.stop();
    serving.join();
    return std::nullopt;
}
