#include "serve/build.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;


std::string siblingSitro() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string sibling(self, static_cast<size_t>(length));
        sibling = sibling.substr(0, sibling.rfind('/') + 1) + "sitro";
        if (::access(sibling.c_str(), X_OK) == 0) return sibling;
    }
    return "sitro";
}

BuildOutcome runBuild(const std::string& program) {
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // The build starts with the signals as a shell would give them: this
    // process blocks some for its own signal thread and ignores SIGPIPE.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const char* argv[] = {program.c_str(), nullptr};
    pid_t child = 0;
    const int startError =
        posix_spawnp(&child, program.c_str(), &streams, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (startError != 0) return {1, Error{"start " + program + ": " + systemReason(startError)}};

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return {1, Error{"wait for " + program + ": " + systemReason(errno)}};
    }
    if (WIFSIGNALED(status))
        return {1, Error{program + " ended by signal: " + signalReason(WTERMSIG(status))}};
    return {WEXITSTATUS(status), std::nullopt};
}
