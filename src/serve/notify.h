#pragma once

// Wakes the watch loop as soon as something happens in a folder that holds
// an input, and names the entries it happened to, so that the loop looks at
// those alone at once and at all the inputs seldom. What changed is still
// decided by the looks of InputWatcher, which also go on, more rarely, where
// the system delivers no events (some network and virtual-machine mounts).

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class FolderNotifier {
  public:
    FolderNotifier();
    ~FolderNotifier();
    FolderNotifier(const FolderNotifier&) = delete;
    FolderNotifier& operator=(const FolderNotifier&) = delete;

    // Whether folder events can be had at all; without them the caller looks
    // often.
    bool active() const { return events_ >= 0; }

    // From now on, events in exactly these folders wake the loop.
    void watch(const std::vector<std::string>& folders);

    enum class Woken { TimePassed, FolderEvent, Stopped };

    // The entries events named since the last wait ("FOLDER/NAME", as the
    // folder was given to watch); unnamed true when some event named no entry
    // or events were lost, so that only a look at everything tells.
    struct Named {
        std::vector<std::string> paths;
        bool unnamed = false;
    };

    // Waits until an event comes, stop is called or timeout passes; with
    // named, what the events named.
    Woken wait(std::chrono::milliseconds timeout, Named* named = nullptr);

    // Ends every wait from now on; callable from any thread.
    void stop();

  private:
    void name(std::string_view events, Named& named) const;
    int events_ = -1;
    int stopper_ = -1;
    std::atomic<bool> stopped_ = false;
    std::vector<int> watches_;
    std::vector<std::string> folders_;
    std::map<int, std::vector<std::string>> foldersOf_;  // by watch: one folder may be named several ways
};
