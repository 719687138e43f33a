// Converts standard input with md4c's HTML renderer, for side-by-side timing.
#include <md4c-html.h>

#include <cstdio>
#include <string>

static void appendChunk(const MD_CHAR* text, MD_SIZE size, void* output) {
    static_cast<std::string*>(output)->append(text, size);
}

int main() {
    std::string input;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, n);
    // The features of Sitro's dialect that md4c has: tables, strikethrough
    // and bare addresses with a scheme (not "www." ones, not bare e-mail).
    const unsigned flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS;
    // The HTML is collected in one buffer and written once, as sitro-md
    // writes it in few large writes: a stdio call per rendered piece would
    // add about a sixth to md4c's instructions that are not its converter's.
    std::string output;
    output.reserve(input.size() + input.size() / 4);
    int status = md_html(input.data(), MD_SIZE(input.size()), appendChunk, &output, flags, 0);
    std::fwrite(output.data(), 1, output.size(), stdout);
    return status == 0 ? 0 : 1;
}
