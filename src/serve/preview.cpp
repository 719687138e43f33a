#include "serve/preview.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "core/url.h"
#include "serve/build.h"
#include "serve/http.h"
#include "serve/paths.h"
#include "serve/reload.h"
#include "serve/watch.h"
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

// Tells control that the preview watches no more, however runPreview returns.
struct WatchEnd {
    std::atomic<bool>& ended;
    ~WatchEnd() { ended = true; }
};

}  // namespace

void PreviewControl::stop() {
    stopRequested_ = true;
    notifier_.stop();
    // sitro replaces every file it writes by renaming a whole one over it, so
    // a build may be ended at any moment. Asked again until the watch loop has
    // ended, for a build that was starting just as the stop came.
    while (!watchEnded_) {
        if (const pid_t child = runningBuild_.load()) ::kill(child, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

MaybeError runPreview(const PreviewOptions& options, PreviewControl& control) {
    const WatchEnd watchEnd{control.watchEnded_};
    if (::access(configPath.c_str(), F_OK) != 0)
        return Error{"there is no " + configPath + " here: run sitro-serve in the folder that holds " + inputDir +
                     " (sitro-init makes one)"};

    BuildNews news(maxEventStreams);
    PreviewServer server(news, outputFolder);
    const Listening listening = listen(server, options, anotherPreviewServes());
    if (listening.error) return listening.error;
    const int port = listening.port;
    control.port_ = port;
    if (!isLoopback(options.address))
        say("warning: listening on " + options.address + ": other machines can reach this preview");

    // One build; then every open page hears of it, failed or not, so that the
    // console's red lines and the pages agree.
    const std::string sitro = siblingSitro();
    const auto build = [&] {
        if (control.stopRequested_) return;
        const BuildOutcome outcome = runBuild(sitro, &control.runningBuild_);
        if (control.stopRequested_) return;
        if (outcome.error)
            say(outcome.error->message);
        else if (outcome.exitStatus != 0)
            say("the build reported failures (exit status " + std::to_string(outcome.exitStatus) +
                "); still serving what it wrote");
        news.announce();
    };

    // Pages are served from the start, even while the first build is held
    // up (by another build that holds public/, say): what public/ holds is
    // always whole.
    InputWatcher watcher;
    // The pages are served under the path that the index page's links start
    // with, when relativePath gives one ("/blog", "https://host/blog").
    std::string prefix = addressPath(watcher.config().RelativePath);
    server.setPrefix(prefix);
    std::thread serving([&server] { server.run(); });
    build();
    if (!control.stopRequested_)
        say("serving " + siteAddress(options.address, port, prefix) + " and watching " +
            std::to_string(watcher.watchedCount()) + " inputs; Ctrl-C stops");

    FolderNotifier& notifier = control.notifier_;
    while (!control.stopRequested_) {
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
            say("now serving " + siteAddress(options.address, port, prefix));
        }
        build();
    }

    server.stop();
    serving.join();
    return std::nullopt;
}
