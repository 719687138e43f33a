#pragma once

// Wakes the watch loop as soon as something happens in a folder that holds
// an input, so that the loop can look at the inputs seldom while nothing
// happens. It only says when to look: what changed is still decided by the
// looks of InputWatcher, which also go on, more rarely, where the system
// delivers no events (some network and virtual-machine mounts).

#include <atomic>
#include <chrono>
#include <string>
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

    // Waits until an event comes, stop is called or timeout passes.
    Woken wait(std::chrono::milliseconds timeout);

    // Ends every wait from now on; callable from any thread.
    void stop();

  private:
    int events_ = -1;
    int stopper_ = -1;
    std::atomic<bool> stopped_ = false;
    std::vector<int> watches_;
    std::vector<std::string> folders_;
};
