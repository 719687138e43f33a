// sitro-check: what is broken in a site before its readers see it.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "site/version.h"

namespace {

// Runs the site checks once and turns their findings into one line each on standard output, a
// closing line on standard error and an exit status. main settles the command line first, so a
// request for help or a mistake ends the run before checkSite is called. Each finding goes into
// the tally of errors or of notes, even when --max keeps it off the list, and closingLine words
// those two tallies.
constexpr std::string_view usage =
    "Usage: sitro-check [--max N]\n"
    "Run after sitro, in the folder that holds sitro-input/ and public/. Checks the\n"
    "configuration, the templates, the Markdown files and the built pages, and prints\n"
    "one line per finding as FILE:LINE: what is wrong. Notes (drafts, stale files,\n"
    "what is left to fill in) do not change the exit status. Offline; changes no file.\n"
    "A closing line on standard error counts the pages, the links and the findings.\n"
    "  --max N     list at most N findings of each kind (such as broken links);\n"
    "              the closing line still counts them all\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "Exit status: 0 when no error was found, 1 otherwise, 2 for a command line it\n"
    "cannot use.\n";

// How many of each kind, in the order the kinds first appear.
struct Tally {
    // The names are views, so the text behind a finding's kind must outlive the tally.
    std::vector<std::pair<std::string_view, size_t>> kinds;
    size_t total = 0;

    // Returns the new count of this kind, not the total, which lets main hold it against the cap:
    // the third broken link gives 3 whatever came between.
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
        // The first kind opens the bracket, so without kinds there is none to close.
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
    // unlisted grows only under a cap, so most holds a value here.
    if (unlisted > 0) line += "; " + std::to_string(unlisted) + " not listed (--max " + std::to_string(*most) + ")";
    return line + "\n";
}

// A count of findings: decimal digits, nothing else.
std::optional<size_t> count(std::string_view text) {
    size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" would pass as 12 without
    // the comparison with the end. A sign, or a number too large for size_t, comes back as an
    // error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr OptionSpec options[] = {{"--max", true}};
    const CommandLine line = readCommandLine(argc, argv, options);
    if (std::optional<int> status = answerCommandLine({"sitro-check", usage, versionBanner}, line)) return *status;
    if (std::optional<std::string> wrong = unexpectedOperand(line, 0)) return usageError("sitro-check", *wrong);
    std::optional<size_t> most;
    if (const std::optional<std::string_view> value = line.value("--max")) {
        most = count(*value);
        // An empty value, as in "--max=", is refused here; without the option most stays empty and
        // the list has no cap.
        if (!most) return usageError("sitro-check", "--max " + std::string(*value) + ": not a number of findings");
    }
    const SiteCheck check = checkSite();
    Tally errors, notes, listed;
    size_t unlisted = 0;
    for (const Finding& finding : check.findings) {
        (finding.error ? errors : notes).add(finding.kind);
        // Errors and notes of one kind share this count. With --max 2, five of a kind count 1 to
        // 5: two are printed and three go unlisted.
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
