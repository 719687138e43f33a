#pragma once

#include <string>
#include <vector>

#include "errors.h"

struct ReadResult {
    std::string text;
    MaybeError error;
};

// Reads the whole file at path without reporting anything.
ReadResult tryReadFile(const std::string& path);

// The whole content of the file at path. On failure: a red status line naming
// path, a failure record, and the empty text.
std::string readFile(const std::string& path);

// Creates or truncates path with mode 0644 and writes newContent to it; then
// names path in a status line, green when it worked, red after a failure.
void writeFile(const std::string& path, const std::string& newContent);

// Splits text at every "\n": k newlines give k + 1 pieces.
std::vector<std::string> getLines(const std::string& text);

// Every piece followed by one "\n".
std::string concatStringsWithJumps(const std::vector<std::string>& lines);

// Names the copy in a green status line, then runs "cp -rf source destination"
// with its output discarded.
void copyRaw(const std::string& source, const std::string& destination);
