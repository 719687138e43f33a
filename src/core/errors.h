#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// The fuzzing compiler's standard library lacks std::source_location; the
// builtins behind it give the same two facts.
struct SourceLocation {
    static constexpr SourceLocation current(unsigned line = __builtin_LINE(), const char* file = __builtin_FILE()) {
        return {line, file};
    }
    constexpr unsigned line() const { return line_; }
    constexpr const char* file_name() const { return file_; }
    unsigned line_;
    const char* file_;
};
#endif

// A failed operation, described the way the platform words it.
struct Error {
    std::string message;
};

using MaybeError = std::optional<Error>;

// Writes a failure record for err, if there is one, naming the statement that
// called check, and returns: no failure ever stops the run.
void check(const MaybeError& err, SourceLocation caller = SourceLocation::current());

// Whether check has written at least one failure record so far.
bool anyFailureReported();

// The system's wording of an errno or a signal, made to continue a sentence
// ("no such file or directory").
std::string systemReason(int errnum);
std::string signalReason(int signal);

// Writes "PROGRAM: message" as one line on standard error: what a program
// that runs on has to say of itself.
void printLine(std::string_view program, std::string_view message);

// Writes "PROGRAM: message" as printLine does, for the programs whose
// failures are one line each; returns 1, their exit status then.
int reportFailure(std::string_view program, std::string_view message);

// Writes text to standard output as it is, at once.
void printOut(std::string_view text);

// The first write to standard output that failed, or that standard error
// refused while a failure was reported there; nothing while each worked.
MaybeError consoleWriteError();

// Writes text to standard error as it is, at once: for a program's own
// complaints, such as a command line it cannot use.
void printError(std::string_view text);

enum class Colour { Green, Red };

// Writes text as one status line: a page written or a copy started (green),
// or a file that could not be handled (red).
void printStatus(Colour colour, std::string_view text);

// What one thread would have written to the console, held instead: a
// program that builds in its own process for someone who shows the outcome
// his own way (the preview) sets one for the build. out and err hold what
// each stream would have shown (status lines without colour), failures the
// messages of the failure records, redLines the texts of the red status
// lines.
struct ConsoleCapture {
    std::string out;
    std::string err;
    std::vector<std::string> failures;
    std::vector<std::string> redLines;
};

// Holds this thread's console output in capture from now on; nullptr
// writes it again.
void captureConsole(ConsoleCapture* capture);
