/*
 * Keeps one inotify descriptor open between calls and turns the events queued on it into paths.
 * touched drains the queue and returns what it collected, unless something may have gone unseen;
 * then it has watchAnew replace the watches and returns nothing. whole_ and folders_ carry over to
 * the next call whether its events can give a full answer.
 */
#include "site/build_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include "core/files.h"
#include "core/folder_events.h"

OutputWatch::OutputWatch() : events_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

OutputWatch::~OutputWatch() {
    if (events_ >= 0) ::close(events_);
}

void OutputWatch::watchAnew(const std::vector<std::string>& folders) {
    for (const auto& [watch, folder] : watches_) ::inotify_rm_watch(events_, watch);
    watches_.clear();
    folders_ = folders;
    whole_ = events_ >= 0;
    for (const std::string& folder : folders) {
        const int watch = events_ < 0 ? -1 : ::inotify_add_watch(events_, folder.c_str(), folderChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
        // One folder that cannot be watched makes the next touched start afresh, though the others
        // stay watched.
        if (watch < 0) whole_ = false;
        else watches_.emplace_back(watch, folder);
    }
}

std::optional<std::vector<std::string>> OutputWatch::touched(const std::vector<std::string>& folders) {
    if (events_ < 0) return std::nullopt;
    std::vector<std::string> paths;
    // The lists are compared in order, so the same folders reordered also count as changed.
    bool lost = !whole_ || folders != folders_;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t got;
    // The queue is read until empty even once lost is set; with nothing left, the non-blocking
    // read returns -1.
    while ((got = ::read(events_, buffer, sizeof buffer)) > 0) {
        forEachFolderEvent(std::string_view(buffer, size_t(got)), [&](const inotify_event& event, std::string_view name) {
            if (lost || (event.mask & IN_IGNORED)) return;  // a watch ended: its own event came first
            if ((event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) || name.empty()) {
                lost = true;
                return;
            }
            if (isOwnTemporary(name)) return;
            // A folder made, moved or removed may hold pages, or be one
            // that is watched: only a fresh start tells.
            if (event.mask & IN_ISDIR) {
                lost = true;
                return;
            }
            // No early exit: "out/" and "./out/" share one watch number, and each gives its own
            // path. The name is appended bare, so a folder must bring its trailing slash.
            for (const auto& [watch, folder] : watches_)
                if (watch == event.wd) paths.push_back(folder + std::string(name));
        });
    }
    if (!lost) return paths;
    watchAnew(folders);
    // What happened before the watches started is not known.
    while (::read(events_, buffer, sizeof buffer) > 0) {
    }
    return std::nullopt;
}
