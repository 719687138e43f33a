/*
 * Finds the sitro program and runs it as a child process, turning each way a run can end into a
 * BuildOutcome. A run that cannot be started or waited for, or that a signal ends, gives status 1
 * with an error; an ordinary exit gives sitro's own status and no error.
 */
#include "serve/build.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "core/process.h"

std::string siblingSitro() {
    char self[PATH_MAX];
    // readlink writes no ending zero, so the string is built from the length it returns.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string sibling(self, static_cast<size_t>(length));
        // Keeps the last slash: /usr/bin/sitro-serve gives /usr/bin/sitro.
        sibling = sibling.substr(0, sibling.rfind('/') + 1) + "sitro";
        if (::access(sibling.c_str(), X_OK) == 0) return sibling;
    }
    return "sitro";
}

BuildOutcome runBuild(const std::string& program, std::atomic<pid_t>* running) {
    const char* argv[] = {program.c_str(), nullptr};
    const ProgramRun run = runProgram(argv, Output::Console, running);
    if (run.startError != 0) return {1, Error{"start " + program + ": " + systemReason(run.startError)}};
    if (run.waitError != 0) return {1, Error{"wait for " + program + ": " + systemReason(run.waitError)}};
    if (WIFSIGNALED(run.status))
        return {1, Error{program + " ended by signal: " + signalReason(WTERMSIG(run.status))}};
    return {WEXITSTATUS(run.status), std::nullopt};
}
