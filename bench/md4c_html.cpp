// Converts standard input with md4c's HTML renderer, for side-by-side timing.
#include <md4c-html.h>

#include <cstdio>
#include <string>

static void writeChunk(const MD_CHAR* text, MD_SIZE size, void*) { std::fwrite(text, 1, size, stdout); }

int main() {
    std::string input;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, n);
    // Tables, strikethrough and bare addresses on, as in Sitro's dialect.
    const unsigned flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS;
    return md_html(input.data(), MD_SIZE(input.size()), writeChunk, nullptr, flags, 0) == 0 ? 0 : 1;
}
