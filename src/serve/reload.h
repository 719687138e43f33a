#pragma once

// How an open page learns that a build has finished: the element added to
// every HTML response, the script it loads, and the news of finished builds
// that the script is told over an event stream or by polling.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view reloadScriptPath = "/__sitro/reload.js";
inline constexpr std::string_view buildNumberPath = "/__sitro/build";
inline constexpr std::string_view buildEventsPath = "/__sitro/events";
// The failures of the last build, one a line: the script shows them over the
// page, and a build without failures takes them away.
inline constexpr std::string_view buildFailuresPath = "/__sitro/failures";

// The element added to an HTML response: the same-origin script, told which
// build the page came from.
std::string reloadElement(uint64_t build);

// Where the element goes in an HTML page of size bytes open as fd: before
// its last "</body>" (in any letter case), or after everything when it has
// none. The page is read backwards, window bytes at a time, so that the end
// of the body is found in the last few bytes of a page of any size.
uint64_t elementOffset(int fd, uint64_t size, size_t window = 64 * 1024);

// The script itself. It shows the last build's failures, if it had any, in a
// box over the page (as text, never as markup); it reloads the page once a
// later build has finished;
// it listens to the event stream while the page is visible, closes it while
// the page is hidden (a browser gives one site only a few connections), and
// polls the build number when no stream can be had.
std::string_view reloadScript();

// The number of the last finished build, which open pages wait on, and the
// event streams that are open. Streams are capped: each holds one of the
// server's workers while it lasts, and ordinary requests must always find one.
class BuildNews {
  public:
    explicit BuildNews(size_t maxStreams) : maxStreams_(maxStreams) {}

    uint64_t current() const;

    // A build has finished, with these failures (the messages of its
    // failure records): the number goes up and every waiter wakes.
    void announce(std::vector<std::string> failures = {});

    // The failures of the last build announced, each on a line of its own.
    std::string failures() const;

    // Waits until the number differs from seen, timeout passes or stop is
    // called; returns the number then.
    uint64_t waitForNews(uint64_t seen, std::chrono::milliseconds timeout) const;

    // Takes a stream slot; false when all are taken.
    bool openStream();
    void closeStream();

    // Wakes every waiter for good: the server is stopping.
    void stop();
    bool stopping() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint64_t build_ = 0;
    std::vector<std::string> failures_;
    size_t maxStreams_;
    size_t openStreams_ = 0;
    bool stopping_ = false;
};
