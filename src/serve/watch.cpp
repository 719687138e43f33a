/*
 * Detects changed build inputs by comparing the file system state of every input path with the
 * state recorded before. poll takes a whole look and waits for the inputs to settle, while
 * pollNamed checks given paths alone and returns nothing for those it cannot judge. Both keep
 * states_ current and add to changed_, which takeChanges empties. A changed configuration is
 * learned before poll compares, so states_ follows the new inputs.
 */
#include "serve/watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/files.h"
#include "site/site.h"

namespace {

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The status change time is kept beside the modification time because a tool can set the latter
// back, while the former still moves.
FileState stateOf(const struct stat& info) {
    return {true,
            info.st_mode,
            info.st_dev,
            info.st_ino,
            info.st_size,
            nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

// Device and inode identify the folder itself, so it is recognised through a link or under another
// spelling of its path.
bool isSkipped(const struct stat& info, const Identity& skipped) {
    return skipped.known && info.st_dev == skipped.device && info.st_ino == skipped.inode;
}

void lookInside(const std::string& folder, const Identity& skipped, InputStates& states) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    // The names are gathered and the folder closed before descending, so one folder is open at a
    // time however deep the tree.
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        // Taken before stat overwrites info with the link's target: a link to a folder gets the
        // target's state but is not entered.
        const bool realFolder = S_ISDIR(info.st_mode);
        if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
            states[path] = FileState{};  // a link that leads nowhere
            continue;
        }
        if (isSkipped(info, skipped)) continue;
        states[path] = stateOf(info);
        if (realFolder) lookInside(path, skipped, states);
    }
}

// The paths whose state differs between two looks.
void noteChanges(const InputStates& before, const InputStates& after, std::set<std::string>& changed) {
    for (const auto& [path, state] : after) {
        const auto earlier = before.find(path);
        if (earlier == before.end() || earlier->second != state) changed.insert(path);
    }
    for (const auto& [path, state] : before)
        if (!after.contains(path)) changed.insert(path);
}

}  // namespace

std::string InputWatcher::takeChanges() {
    // changed_ is sorted, so with b.md, a.md and c.md changed this says "a.md changed (and 2
    // more)".
    std::string said = changed_.empty() ? "a look" : *changed_.begin() + " changed";
    if (changed_.size() > 1) said += " (and " + std::to_string(changed_.size() - 1) + " more)";
    changed_.clear();
    return said;
}

std::optional<Config> configFromText(const std::string& text) {
    LoadedConfig loaded = loadConfig(configPath, text);
    if (loaded.error) return std::nullopt;
    return std::move(loaded.config);
}

InputStates lookAt(const std::vector<BuildInput>& inputs, const std::string& skippedFolder) {
    Identity skipped;
    struct stat info {};
    if (::stat(skippedFolder.c_str(), &info) == 0) skipped = {info.st_dev, info.st_ino, true};
    InputStates states;
    for (const BuildInput& input : inputs) {
        if (states.count(input.path) && !input.raw) continue;
        if (::stat(input.path.c_str(), &info) != 0) {
            states[input.path] = FileState{};
            continue;
        }
        if (isSkipped(info, skipped)) continue;
        states[input.path] = stateOf(info);
        // stat followed links here, so a raw entry that is itself a link to a folder is entered,
        // unlike links found below it.
        if (input.raw && S_ISDIR(info.st_mode)) lookInside(input.path, skipped, states);
    }
    return states;
}

InputWatcher::InputWatcher() {
    learnConfig();
    states_ = look();
    const auto configEntry = states_.find(configPath);
    if (configEntry != states_.end()) configState_ = configEntry->second;
    learnFolders();
}

void InputWatcher::learnFolders() {
    std::set<std::string> folders;
    for (const auto& [path, state] : states_) {
        if (S_ISDIR(state.mode)) folders.insert(path);
        // "posts/a.md" adds "posts" and "a.md" adds "."; a missing file adds its parent too, so
        // its creation can be noticed.
        const size_t slash = path.rfind('/');
        folders.insert(slash == std::string::npos ? "." : path.substr(0, slash));
    }
    folders_.assign(folders.begin(), folders.end());
}

void InputWatcher::learnConfig() {
    const ReadResult file = tryReadFile(configPath);
    // A configuration that cannot be read or decoded builds an empty site;
    // the last good one still names what the writer is working on.
    if (!file.error)
        if (std::optional<Config> decoded = configFromText(file.text)) config_ = std::move(*decoded);
    inputs_ = siteInputs(config_);
    namedFiles_.clear();
    rawEntries_.clear();
    for (const BuildInput& input : inputs_) {
        if (input.raw) rawEntries_.push_back(input.path);
        else if (input.path != configPath) namedFiles_.insert(input.path);
    }
}

std::optional<bool> InputWatcher::pollNamed(const std::vector<std::string>& paths) {
    const auto inRawEntry = [this](const std::string& path) {
        return std::any_of(rawEntries_.begin(), rawEntries_.end(), [&](const std::string& entry) {
            // The slash check keeps entry "img" from covering "imgs/a.png", while "img/a.png" is
            // covered.
            return path == entry || (path.starts_with(entry) && path[entry.size()] == '/');
        });
    };
    bool changed = false;
    for (const std::string& path : paths) {
        if (path == configPath || inRawEntry(path)) return std::nullopt;
        if (!namedFiles_.contains(path)) continue;  // an editor's temporary file, say
        struct stat info {};
        FileState state;
        if (::stat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) return std::nullopt;  // a folder where a file was: as a whole look sees it
            state = stateOf(info);
        }
        // A reference into states_: assigning through it makes this state the one later looks
        // compare with, so the same change is not reported twice.
        FileState& known = states_[path];
        if (known == state) continue;
        known = state;
        changed_.insert(path);
        changed = true;
    }
    if (changed) pending_ = false;
    return changed;
}

InputStates InputWatcher::look() const { return lookAt(inputs_, outputFolder); }

bool InputWatcher::poll(Clock::time_point now) {
    InputStates seen = look();
    const auto configEntry = seen.find(configPath);
    const FileState configState = configEntry == seen.end() ? FileState{} : configEntry->second;
    if (configState != configState_) {
        configState_ = configState;
        learnConfig();
        // The first look used the old inputs; the new configuration may name others, so they are
        // looked at again.
        seen = look();
    }
    if (seen != states_) {
        noteChanges(states_, seen, changed_);
        states_ = std::move(seen);
        learnFolders();
        if (!pending_) firstChange_ = now;
        // With a first change at 0 ms, a look at 40 ms that sees no further difference reaches the
        // final return of true. If the looks keep seeing differences, the one at 1000 ms or later
        // ends the wait, since 1000 < 1000 is false.
        pending_ = now - firstChange_ < maxSettle;
        return !pending_;
    }
    if (!pending_) return false;
    pending_ = false;
    return true;
}
