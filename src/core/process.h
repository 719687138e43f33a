#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

// How a program run by runProgram ended: it could not be started
// (startError), it could not be waited for (waitError), or it ended with the
// wait status status; with its error output captured, errorText holds the
// start of what it wrote there.
struct ProgramRun {
    int startError = 0;
    int waitError = 0;
    int status = 0;
    std::string errorText;
};

// What becomes of a program's standard output and error: this process's own
// console, nothing, or nothing for its output and errorText for its errors.
enum class Output { Console, Discarded, ErrorCaptured };

// Starts argv[0], found through the search path, with the arguments argv (no
// shell) and standard input on /dev/null, and waits for it to end. While it
// runs, *running (when given) holds its process id, so that another thread
// may end it early; it is 0 again before the ended process is reaped, so it
// never names a process that has taken the same id since.
ProgramRun runProgram(const char* const argv[], Output output, std::atomic<pid_t>* running = nullptr);
