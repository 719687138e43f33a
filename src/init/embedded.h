#pragma once

#include <span>
#include <string_view>

// A file built into the program: its path relative to where it is written,
// and its bytes.
struct EmbeddedFile {
    std::string_view path;
    std::string_view content;
};

// The starter site that sitro-init writes: sitro-input/ with its
// configuration, templates, stylesheet, a welcome post and a 404 page.
std::span<const EmbeddedFile> starterFiles();
