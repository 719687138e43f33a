/*
 * Turns inotify events into a wake-up for a waiting thread and into paths spelled with the folder
 * texts given to watch. The wait polls the inotify queue beside an eventfd that stop writes to,
 * then drains the queue through name, which looks up each watch number in foldersOf_. That map
 * carries no lock, so watch and wait belong on one thread, while stop touches only the atomic flag
 * and the eventfd.
 */
#include "serve/notify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "core/folder_events.h"

void FolderNotifier::name(std::string_view events, Named& named) const {
    forEachFolderEvent(events, [&](const inotify_event& event, std::string_view bare) {
        const auto folders = foldersOf_.find(event.wd);
        // A watch that ended tells nothing new: its folder's own event, when
        // it went, came first, and watch() ends watches itself.
        if (event.mask & IN_IGNORED) return;
        // An overflow event carries watch number -1, and an event on the watched folder itself has
        // no entry name.
        if (folders == foldersOf_.end() || bare.empty() || (event.mask & IN_Q_OVERFLOW)) {
            named.unnamed = true;
            return;
        }
        for (const std::string& folder : folders->second)
            named.paths.push_back(folder == "." ? std::string(bare) : folder + "/" + std::string(bare));
    });
}

FolderNotifier::FolderNotifier() {
    events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stopper_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FolderNotifier::~FolderNotifier() {
    if (events_ >= 0) ::close(events_);
    if (stopper_ >= 0) ::close(stopper_);
}

void FolderNotifier::watch(const std::vector<std::string>& folders) {
    if (!active() || folders == folders_) return;
    for (int watch : watches_) ::inotify_rm_watch(events_, watch);
    watches_.clear();
    foldersOf_.clear();
    folders_ = folders;
    // A folder that cannot be watched (missing, or over the system's limit)
    // is still looked at by the rarer looks.
    for (const std::string& folder : folders) {
        const int watch = ::inotify_add_watch(events_, folder.c_str(), folderChanges | IN_ONLYDIR);
        if (watch < 0) continue;
        // Two spellings of one folder get the same watch number from inotify, which must be
        // removed only once.
        if (!foldersOf_.contains(watch)) watches_.push_back(watch);
        foldersOf_[watch].push_back(folder);
    }
}

FolderNotifier::Woken FolderNotifier::wait(std::chrono::milliseconds timeout, Named* named) {
    if (stopped_) return Woken::Stopped;
    pollfd fds[2] = {{stopper_, POLLIN, 0}, {events_, POLLIN, 0}};
    const nfds_t count = active() ? 2 : 1;
    int ready;
    do ready = ::poll(fds, count, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (stopped_) return Woken::Stopped;
    // Without inotify only the first descriptor is polled, and this revents keeps its initial 0.
    if (ready <= 0 || !(fds[1].revents & POLLIN)) return Woken::TimePassed;
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t got;
    // Non-blocking reads drain the queue until it is empty, so old events do not wake the next
    // wait.
    while ((got = ::read(events_, buffer, sizeof buffer)) > 0)
        if (named) name(std::string_view(buffer, size_t(got)), *named);
    return Woken::FolderEvent;
}

void FolderNotifier::stop() {
    // The flag is set first, so that a thread woken by the write finds it set.
    stopped_ = true;
    const uint64_t one = 1;
    (void)!::write(stopper_, &one, sizeof one);
}
