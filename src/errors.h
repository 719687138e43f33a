#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

// A failed operation, described the way the platform words it.
struct Error {
  std::string message;
};

using MaybeError = std::optional<Error>;

// Writes a failure record for err, if there is one, naming the statement that
// called check, and returns: no failure ever stops the run.
void check(const MaybeError& err,
           std::source_location caller = std::source_location::current());

// Whether check has written at least one failure record so far.
bool anyFailureReported();

// Writes text to standard output as it is, at once.
void printOut(std::string_view text);

enum class Colour { Green, Red };

// Writes text as one status line: a page written or a copy started (green),
// or a file that could not be handled (red).
void printStatus(Colour colour, std::string_view text);
