#pragma once

// The system's folder events, read out of the bytes it hands over: every
// watcher of folders wants the same kinds of change and reads them the same
// way.

#include <sys/inotify.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

// Every way an entry can change what is read from it: written, replaced (a
// rename into place included), removed, its mode or owner changed. Opening
// and reading are left out: servers and builds read all the time.
constexpr uint32_t folderChanges = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Calls visit(event, name) for each whole event in bytes, name being the
// entry's name without its padding (empty for an event of the folder itself).
template <class Visit>
void forEachFolderEvent(std::string_view bytes, Visit visit) {
    for (size_t at = 0; at + sizeof(inotify_event) <= bytes.size();) {
        inotify_event event;
        std::memcpy(&event, bytes.data() + at, sizeof event);
        const std::string_view entry(bytes.data() + at + sizeof event,
                                     std::min<size_t>(event.len, bytes.size() - at - sizeof event));
        at += sizeof event + event.len;
        visit(event, entry.substr(0, entry.find('\0')));
    }
}
