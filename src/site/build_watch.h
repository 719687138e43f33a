#pragma once

// Which pages others may have touched since a build last asked: the folders
// that hold the pages are watched for changes, so that a build that
// remembers the one before it need not look at every page it kept to learn
// that nobody wrote it meanwhile.

#include <optional>
#include <string>
#include <vector>

class OutputWatch {
  public:
    OutputWatch();
    ~OutputWatch();
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;

    // The paths ("FOLDER" as given, then the entry's name) of the entries in
    // folders that anybody changed since the last call, this process's own
    // temporary files left out. Nothing when any entry there may have
    // changed unseen: on the first call, after the folders changed, when
    // events were lost, when a folder was made, moved or removed below or at
    // one of them, or when the system gives no events; the folders are then
    // watched anew from this call on.
    std::optional<std::vector<std::string>> touched(const std::vector<std::string>& folders);

  private:
    void watchAnew(const std::vector<std::string>& folders);
    int events_ = -1;
    bool whole_ = false;  // every folder is watched, and no event was lost since
    std::vector<std::string> folders_;
    std::vector<std::pair<int, std::string>> watches_;  // one folder may be named several ways
};
