// Converts standard input with md4c's HTML renderer, for side-by-side timing.
#include <md4c-html.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

static void writeChunk(const MD_CHAR* text, MD_SIZE size, void*) { std::fwrite(text, 1, size, stdout); }

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return md_html(input.data(), MD_SIZE(input.size()), writeChunk, nullptr, MD_DIALECT_GITHUB, 0) == 0 ? 0 : 1;
}
