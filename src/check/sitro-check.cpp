// sitro-check: what is broken in a site before its readers see it.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "core/errors.h"

namespace {

constexpr const char* usage =
    "Usage: sitro-check [--max N]\n"
    "Run after sitro, in the folder that holds sitro-input/ and public/. Checks the\n"
    "configuration, the templates, the Markdown files and the built pages, and prints\n"
    "one line per finding as FILE:LINE: what is wrong. Notes (drafts, stale files,\n"
    "what is left to fill in) do not change the exit status. Offline; changes no file.\n"
    "A closing line on standard error counts the pages, the links and the findings.\n"
    "\n"
    "  --max N     list at most N findings of each kind (such as broken links);\n"
    "              the closing line still counts them all\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when no error was found, 1 otherwise.\n";

// How many of each kind, in the order the kinds first appear.
struct Tally {
    std::vector<std::pair<std::string_view, size_t>> kinds;
    size_t total = 0;

    size_t add(std::string_view kind) {
        ++total;
        for (auto& [name, count] : kinds)
            if (name == kind) return ++count;
        kinds.emplace_back(kind, 1);
        return 1;
    }

    // "2 errors (broken links: 1, missing ids: 1)"
    std::string told(std::string_view one, std::string_view many) const {
        std::string text = std::to_string(total) + " " + std::string(total == 1 ? one : many);
        for (size_t i = 0; i < kinds.size(); ++i)
            text += (i == 0 ? " (" : ", ") + std::string(kinds[i].first) + ": " + std::to_string(kinds[i].second);
        return kinds.empty() ? text : text + ")";
    }
};

// The closing line: what was checked, then what was found.
std::string closingLine(const SiteCheck& check, const Tally& errors, const Tally& notes, size_t unlisted,
                        std::optional<size_t> most) {
    std::string line = "checked " + std::to_string(check.pages) + (check.pages == 1 ? " page, " : " pages, ") +
                       std::to_string(check.links) + (check.links == 1 ? " link: " : " links: ");
    if (errors.total == 0 && notes.total == 0) return line + "no problems\n";
    line += errors.total == 0 ? "no errors" : errors.told("error", "errors");
    if (notes.total > 0) line += ", " + notes.told("note", "notes");
    if (unlisted > 0) line += "; " + std::to_string(unlisted) + " not listed (--max " + std::to_string(*most) + ")";
    return line + "\n";
}

// A count of findings: decimal digits, nothing else.
std::optional<size_t> count(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoul(std::string(text));
}

int wrongArguments(const std::string& what) {
    std::fprintf(stderr, "sitro-check: %s\n%s", what.c_str(), usage);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<size_t> most;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printOut(usage);
            return 0;
        }
        std::optional<std::string_view> value;
        if (arg == "--max" && i + 1 < argc)
            value = argv[++i];
        else if (arg.starts_with("--max="))
            value = arg.substr(6);
        else if (arg == "--max")
            return wrongArguments("--max needs a number");
        else
            return wrongArguments("unknown argument " + std::string(arg));
        most = count(*value);
        if (!most) return wrongArguments("--max " + std::string(*value) + ": not a number");
    }
    const SiteCheck check = checkSite();
    Tally errors, notes, listed;
    size_t unlisted = 0;
    for (const Finding& finding : check.findings) {
        (finding.error ? errors : notes).add(finding.kind);
        if (most && listed.add(finding.kind) > *most) {
            ++unlisted;
            continue;
        }
        printOut(finding.file + ":" + std::to_string(finding.line) + ": " + (finding.error ? "" : "note: ") +
                 finding.message + "\n");
    }
    printError(closingLine(check, errors, notes, unlisted, most));
    return errors.total > 0 ? 1 : 0;
}
