#pragma once

// Which files a build reads, and when they have changed enough to build
// again. The inputs are named exactly by the configuration, so looking at
// each of them a few times a second costs little and misses nothing: a save
// by rename shows as a new inode, a deletion as a missing file, a re-creation
// as a file that is there again.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "site/readConfig.h"
#include "site/site.h"

// What a look at one path sees. Two looks that see the same state saw the
// same file with the same content, as far as the file system tells.
struct FileState {
    bool exists = false;
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileState&) const = default;
};

// Every path looked at, with its state: the named inputs, and every file and
// folder below a named folder. Hashed, since each build asks it for the state
// of every input.
using InputStates = std::unordered_map<std::string, FileState>;

// The configuration a build reads from text: decoded as the build decodes it,
// with the "/" the build adds to the posts folder; nothing when the text is
// not a configuration.
std::optional<Config> configFromText(const std::string& text);

// The state of every input, and of everything below a raw entry that is a
// folder (real folders only, so a link cannot lead the look round in a
// circle). The output folder is never entered: the build writes there.
InputStates lookAt(const std::vector<BuildInput>& inputs, const std::string& skippedFolder);

// Tells when a build is due. It looks at the inputs of the current
// configuration and learns them anew whenever sitro.json changes. A change
// is acted on once the inputs hold still from one look to the next, so a
// burst of saves gives one build; inputs that never hold still are built
// anyway after maxSettle.
class InputWatcher {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration idleInterval = std::chrono::milliseconds(200);
    static constexpr Clock::duration settleInterval = std::chrono::milliseconds(40);
    static constexpr Clock::duration maxSettle = std::chrono::milliseconds(1000);

    // Takes the first look; what it sees is what the first build reads.
    InputWatcher();

    // Looks at the inputs, at time now. True when a build should start now.
    bool poll(Clock::time_point now);

    // Looks at the named paths alone (what folder events named): true when one of them is an input that changed, and the build is
    // due at once. Nothing when they cannot be judged alone (sitro.json, or
    // an entry in a raw folder): poll then looks at everything.
    std::optional<bool> pollNamed(const std::vector<std::string>& paths);

    // How long to wait before the next poll: short while a change settles.
    Clock::duration nextPoll() const { return pending_ ? settleInterval : idleInterval; }
    bool settling() const { return pending_; }

    // The folders that hold the inputs, and every folder below a raw folder:
    // where a change to an input shows first.
    const std::vector<std::string>& folders() const { return folders_; }

    // The configuration as last read, for what the server needs of it.
    const Config& config() const { return config_; }

    size_t watchedCount() const { return states_.size(); }

    // What the last look saw.
    const InputStates& states() const { return states_; }

    // What changed since the last call, for the console: "PATH changed",
    // with how many more when there are several.
    std::string takeChanges();

    // The paths whose state changed since takeChanges was last called.
    std::vector<std::string> changedPaths() const { return {changed_.begin(), changed_.end()}; }

  private:
    void learnConfig();
    InputStates look() const;
    void learnFolders();

    Config config_;
    FileState configState_;
    std::vector<BuildInput> inputs_;
    std::set<std::string> namedFiles_;  // the inputs that are single files, sitro.json apart
    std::vector<std::string> rawEntries_;
    InputStates states_;
    std::vector<std::string> folders_;
    std::set<std::string> changed_;
    bool pending_ = false;
    Clock::time_point firstChange_;
};
