#pragma once

// Each preview build is a run of the sitro program itself, in the current
// folder and on this process's console: the pages, the console output and
// the exit status are exactly those of a build by hand, and whatever a
// build holds in memory is gone when it ends.

#include <sys/types.h>

#include <atomic>
#include <string>

#include "core/errors.h"

// The sitro program installed or built beside this one; "sitro", to be
// looked up on the search path, when there is none.
std::string siblingSitro();

struct BuildOutcome {
    int exitStatus = 0;  // sitro's own: 0, or 1 after failure records
    MaybeError error;    // it could not be started, or was killed
};

// Runs program (sitro) and waits for it to end; *running holds its process
// id meanwhile (see runProgram).
BuildOutcome runBuild(const std::string& program, std::atomic<pid_t>* running = nullptr);
