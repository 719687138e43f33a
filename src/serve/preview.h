#pragma once

// The preview itself, apart from its command line and signals: listen, build,
// serve, and build again whenever an input changes, until told to stop.

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>

#include "core/errors.h"
#include "serve/notify.h"

struct PreviewOptions {
    std::optional<int> port;  // without one, the first free port of 8000 to 8009
    std::string address = "127.0.0.1";
    bool verbose = false;  // print all that sitro prints, for every build
};

// How a running preview is told to stop, from another thread (one that waits
// for Ctrl-C, or a test's).
class PreviewControl {
  public:
    // Wakes the watch loop and ends a build that is running at its next
    // page; returns once the preview has stopped watching (at once when it
    // never started or has ended).
    void stop();

    // The port the preview listens on, once it does; 0 until then.
    int port() const { return port_; }

  private:
    friend MaybeError runPreview(const PreviewOptions& options, PreviewControl& control);
    std::atomic<bool> stopRequested_ = false;
    std::atomic<bool> watchEnded_ = false;
    std::atomic<int> port_ = 0;
    FolderNotifier notifier_;
};

// Runs the preview of the site in the current folder until control.stop():
// listens as options say, serves public/ from the start, builds as sitro
// does, in this process, and builds again after each change of an input,
// reading, converting and writing only what changed.
// What it has to say while it runs goes to standard error, a line each. An
// error when it could not start: no configuration here, or no port to listen
// on.
MaybeError runPreview(const PreviewOptions& options, PreviewControl& control);
