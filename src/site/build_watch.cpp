#include "site/build_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/files.h"

namespace {

// Every way an entry can change: written, replaced, removed, its mode or
// owner changed. Opening and reading are left out: the server reads pages
// all the time.
constexpr uint32_t changes = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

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
        const int watch = events_ < 0 ? -1 : ::inotify_add_watch(events_, folder.c_str(), changes | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (watch < 0) whole_ = false;
        else watches_.emplace_back(watch, folder);
    }
}

std::optional<std::vector<std::string>> OutputWatch::touched(const std::vector<std::string>& folders) {
    if (events_ < 0) return std::nullopt;
    std::vector<std::string> paths;
    bool lost = !whole_ || folders != folders_;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t got;
    while ((got = ::read(events_, buffer, sizeof buffer)) > 0) {
        for (size_t at = 0; at + sizeof(inotify_event) <= size_t(got);) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const std::string_view entry(buffer + at + sizeof event,
                                         std::min<size_t>(event.len, size_t(got) - at - sizeof event));
            at += sizeof event + event.len;
            const std::string_view name = entry.substr(0, entry.find('\0'));
            if (lost || (event.mask & IN_IGNORED)) continue;  // a watch ended: its own event came first
            if ((event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) || name.empty()) {
                lost = true;
                continue;
            }
            if (isOwnTemporary(name)) continue;
            // A folder made, moved or removed may hold pages, or be one
            // that is watched: only a fresh start tells.
            if (event.mask & IN_ISDIR) {
                lost = true;
                continue;
            }
            for (const auto& [watch, folder] : watches_)
                if (watch == event.wd) paths.push_back(folder + std::string(name));
        }
    }
    if (!lost) return paths;
    watchAnew(folders);
    // What happened before the watches started is not known.
    while (::read(events_, buffer, sizeof buffer) > 0) {
    }
    return std::nullopt;
}
