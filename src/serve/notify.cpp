#include "serve/notify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Everything that can change what a build reads, a rename into place included.
constexpr uint32_t interesting = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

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
    folders_ = folders;
    // A folder that cannot be watched (missing, or over the system's limit)
    // is still looked at by the rarer looks.
    for (const std::string& folder : folders) {
        const int watch = ::inotify_add_watch(events_, folder.c_str(), interesting | IN_ONLYDIR);
        if (watch >= 0) watches_.push_back(watch);
    }
}

FolderNotifier::Woken FolderNotifier::wait(std::chrono::milliseconds timeout) {
    if (stopped_) return Woken::Stopped;
    pollfd fds[2] = {{stopper_, POLLIN, 0}, {events_, POLLIN, 0}};
    const nfds_t count = active() ? 2 : 1;
    int ready;
    do ready = ::poll(fds, count, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (stopped_) return Woken::Stopped;
    if (ready <= 0 || !(fds[1].revents & POLLIN)) return Woken::TimePassed;
    char buffer[4096];
    while (::read(events_, buffer, sizeof buffer) > 0) {
    }
    return Woken::FolderEvent;
}

void FolderNotifier::stop() {
    stopped_ = true;
    const uint64_t one = 1;
    (void)!::write(stopper_, &one, sizeof one);
}
