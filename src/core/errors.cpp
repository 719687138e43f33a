#include "core/errors.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/text.h"

namespace {

// The first console write that failed: the stream and the system's reason.
struct ConsoleFailure {
    const char* stream = nullptr;
    int errnum = 0;
};
ConsoleFailure consoleFailure;

// Console output is never buffered, so status lines and failure records
// reach a shared terminal in the order they were produced. A write that
// fails is remembered, as the run's status must tell of it.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (!consoleFailure.stream) {
                consoleFailure.stream = fd == STDOUT_FILENO ? "standard output" : "standard error";
                consoleFailure.errnum = written < 0 ? errno : EIO;
            }
            return;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

std::string lowerFirst(std::string text) {
    if (!text.empty()) text[0] = lower(text[0]);
    return text;
}

bool stdoutWantsColour() {
    const char* term = std::getenv("TERM");
    termios attributes{};
    return (term == nullptr || std::string_view(term) != "dumb") && tcgetattr(STDOUT_FILENO, &attributes) == 0;
}

// Decided once, before the first status line, and never revised.
const bool colourOn = stdoutWantsColour();

// Set by any thread: the preview makes its feed beside a running build.
std::atomic<bool> failureReported = false;

thread_local ConsoleCapture* captured = nullptr;

std::string localTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

}  // namespace

void check(const MaybeError& err, SourceLocation caller) {
    if (!err) return;
    failureReported = true;
    const std::string stamp = localTimestamp() + " ";
    const std::string record =
        stamp + std::to_string(caller.line()) + "\n" + stamp + caller.file_name() + "\n" + stamp + err->message + "\n";
    if (!captured) return writeAll(STDERR_FILENO, record);
    captured->err += record;
    captured->failures.push_back(err->message);
}

void captureConsole(ConsoleCapture* capture) { captured = capture; }

bool anyFailureReported() { return failureReported; }

std::string systemReason(int errnum) { return lowerFirst(std::strerror(errnum)); }

std::string signalReason(int signal) { return lowerFirst(strsignal(signal)); }

void printLine(std::string_view program, std::string_view message) {
    printError(std::string(program) + ": " + std::string(message) + "\n");
}

int reportFailure(std::string_view program, std::string_view message) {
    printLine(program, message);
    return 1;
}

void printOut(std::string_view text) {
    if (captured) return (void)captured->out.append(text);
    writeAll(STDOUT_FILENO, text);
}

MaybeError consoleWriteError() {
    if (!consoleFailure.stream) return std::nullopt;
    return Error{std::string("write ") + consoleFailure.stream + ": " + systemReason(consoleFailure.errnum)};
}

void printError(std::string_view text) {
    if (captured) return (void)captured->err.append(text);
    writeAll(STDERR_FILENO, text);
}

void printStatus(Colour colour, std::string_view text) {
    std::string line(text);
    if (!line.ends_with('\n')) line += '\n';
    if (captured && colour == Colour::Red) captured->redLines.emplace_back(text);
    if (!colourOn || captured) {
        printOut(line);
        return;
    }
    printOut(colour == Colour::Green ? "\x1b[32m" : "\x1b[31m");
    printOut(line);
    printOut("\x1b[0m");
}
