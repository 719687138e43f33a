#include "core/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

ProgramRun runProgram(const char* const argv[], Output output, std::atomic<pid_t>* running) {
    ProgramRun run;
    int errorPipe[2] = {-1, -1};
    if (output == Output::ErrorCaptured && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        run.startError = errno;
        return run;
    }
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output != Output::Console) posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (output == Output::Discarded) posix_spawn_file_actions_adddup2(&streams, STDOUT_FILENO, STDERR_FILENO);
    if (output == Output::ErrorCaptured) posix_spawn_file_actions_adddup2(&streams, errorPipe[1], STDERR_FILENO);

    // The program starts with the signals as a shell would give them: this
    // process ignores SIGPIPE, and the preview blocks the signals it waits
    // for on a thread of its own.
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

    pid_t child = 0;
    run.startError = posix_spawnp(&child, argv[0], &streams, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (errorPipe[1] >= 0) ::close(errorPipe[1]);
    if (errorPipe[0] >= 0) {
        // Read to the end, so the program never waits on a full pipe; only
        // the start of a long complaint is kept.
        constexpr size_t kept = 64 * 1024;
        char buffer[4096];
        for (ssize_t got; (got = ::read(errorPipe[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            run.errorText.append(buffer,
                                 std::min(static_cast<size_t>(got), kept - std::min(kept, run.errorText.size())));
        }
        ::close(errorPipe[0]);
    }
    if (run.startError != 0) return run;
    if (running) {
        running->store(child);
        // Waits for the end without reaping, so that the id is still the
        // child's while running names it.
        siginfo_t ended{};
        while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        running->store(0);
    }
    while (::waitpid(child, &run.status, 0) < 0) {
        if (errno != EINTR) {
            run.waitError = errno;
            break;
        }
    }
    return run;
}
