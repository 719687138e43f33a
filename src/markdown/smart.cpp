#include "markdown/smart.h"

#include <array>

#include "markdown/byte_search.h"

namespace md {
namespace {

// How a neighbour of a trigger byte counts when quotes and word edges are
// decided. A missing neighbour (start or end of the run) and a zero byte are
// both None.
enum class ByteClass : unsigned char { None, Space, Punctuation, Other };

constexpr std::array<ByteClass, 256> makeClasses() {
    std::array<ByteClass, 256> table{};
    table.fill(ByteClass::Other);
    table[0] = ByteClass::None;
    for (int b = 9; b <= 13; ++b) table[b] = ByteClass::Space;
    table[' '] = ByteClass::Space;
    for (int b = '!'; b <= '~'; ++b) {
        bool alphanumeric = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (!alphanumeric) table[b] = ByteClass::Punctuation;
    }
    return table;
}
constexpr std::array<ByteClass, 256> kClasses = makeClasses();

enum class Decision : unsigned char { Open, Close, Toggle };

// Indexed by the class of the byte before the quote, then of the byte after.
constexpr Decision kDecisions[4][4] = {
    {Decision::Toggle, Decision::Close, Decision::Close, Decision::Open},  // None
    {Decision::Open, Decision::Toggle, Decision::Open, Decision::Open},    // Space
    {Decision::Close, Decision::Close, Decision::Toggle, Decision::Open},  // Punctuation
    {Decision::Close, Decision::Close, Decision::Close, Decision::Close},  // Other
};

enum class QuoteKind : unsigned char { Single, Double };

// One escaped run being rewritten. Bytes that stay as they are are not
// written one by one: everything between `copied` and the next replacement
// goes out in one append.
struct Scan {
    std::string_view run;
    QuoteState& quotes;
    Appender& out;
    size_t copied = 0;

    ByteClass classAt(size_t i) const {
        return i < run.size() ? kClasses[static_cast<unsigned char>(run[i])] : ByteClass::None;
    }
    ByteClass classBefore(size_t at) const { return at == 0 ? ByteClass::None : classAt(at - 1); }
    bool isBoundaryAt(size_t i) const { return classAt(i) != ByteClass::Other; }
    bool isAt(size_t i, char c) const { return i < run.size() && run[i] == c; }
    // `lower` must be a lower-case ASCII letter; the upper-case one differs
    // only in bit 5.
    bool isLetterAt(size_t i, char lower) const { return i < run.size() && (run[i] | 0x20) == lower; }
    bool isDigitAt(size_t i) const { return i < run.size() && run[i] >= '0' && run[i] <= '9'; }

    // Writes the unchanged bytes before `at` and returns the output for the
    // replacement of the bytes up to `past`.
    Appender& replace(size_t at, size_t past) {
        out.append(run.substr(copied, at - copied));
        copied = past;
        return out;
    }
};

size_t substitute(Scan& s, size_t at, size_t consumed, std::string_view with) {
    s.replace(at, at + consumed) += with;
    return consumed;
}

// A quote standing for the bytes [at, past), decided from the bytes around
// them and the current state of its kind, which it then sets.
size_t writeQuote(Scan& s, size_t at, size_t past, QuoteKind kind) {
    bool& open = kind == QuoteKind::Double ? s.quotes.doubleOpen : s.quotes.singleOpen;
    Decision decision = kDecisions[int(s.classBefore(at))][int(s.classAt(past))];
    open = decision == Decision::Toggle ? !open : decision == Decision::Open;
    static constexpr std::string_view kForms[2][2] = {{"&rsquo;", "&lsquo;"}, {"&rdquo;", "&ldquo;"}};
    return substitute(s, at, past - at, kForms[int(kind)][open]);
}

// The bytes HTML needs escaped. Each escape starts with "&" and ends with
// ";", both punctuation, like the bytes they stand for, so the neighbours of
// a trigger count the same whether read escaped or not.
size_t ampersand(Scan& s, size_t at) { return substitute(s, at, 1, "&amp;"); }
size_t lessThan(Scan& s, size_t at) { return substitute(s, at, 1, "&lt;"); }
size_t greaterThan(Scan& s, size_t at) { return substitute(s, at, 1, "&gt;"); }
size_t doubleQuote(Scan& s, size_t at) { return writeQuote(s, at, at + 1, QuoteKind::Double); }

// 's 't 'm 'd 're 'll 've ending a word: always an apostrophe, never a quote.
bool isContraction(const Scan& s, size_t letter) {
    for (char one : {'s', 't', 'm', 'd'}) {
        if (s.isLetterAt(letter, one) && s.isBoundaryAt(letter + 1)) return true;
    }
    for (std::string_view two : {"re", "ll", "ve"}) {
        if (s.isLetterAt(letter, two[0]) && s.isLetterAt(letter + 1, two[1]) && s.isBoundaryAt(letter + 2)) return true;
    }
    return false;
}

size_t apostrophe(Scan& s, size_t at) {
    if (s.isAt(at + 1, '\'')) return writeQuote(s, at, at + 2, QuoteKind::Double);
    if (isContraction(s, at + 1)) return substitute(s, at, 1, "&rsquo;");
    return writeQuote(s, at, at + 1, QuoteKind::Single);
}

size_t backtick(Scan& s, size_t at) {
    if (s.isAt(at + 1, '`')) return writeQuote(s, at, at + 2, QuoteKind::Double);
    return 1;
}

// Longer runs of hyphens are taken three at a time from their start.
size_t hyphen(Scan& s, size_t at) {
    if (!s.isAt(at + 1, '-')) return 1;
    if (s.isAt(at + 2, '-')) return substitute(s, at, 3, "&mdash;");
    return substitute(s, at, 2, "&ndash;");
}

size_t period(Scan& s, size_t at) {
    if (s.run.substr(at + 1).starts_with("..")) return substitute(s, at, 3, "&hellip;");
    if (s.run.substr(at + 1).starts_with(" . .")) return substitute(s, at, 5, "&hellip;");
    return 1;
}

size_t parenthesis(Scan& s, size_t at) {
    if (s.isLetterAt(at + 1, 'c') && s.isAt(at + 2, ')')) return substitute(s, at, 3, "&copy;");
    if (s.isLetterAt(at + 1, 'r') && s.isAt(at + 2, ')')) return substitute(s, at, 3, "&reg;");
    if (s.isLetterAt(at + 1, 't') && s.isLetterAt(at + 2, 'm') && s.isAt(at + 3, ')')) {
        return substitute(s, at, 4, "&trade;");
    }
    return 1;
}

size_t digitsEnd(const Scan& s, size_t from) {
    while (s.isDigitAt(from)) ++from;
    return from;
}

// The edge of a fraction: a word boundary, but not a slash, so that paths
// and dates such as a/1/2 or 1/23/2005 keep their numbers.
bool isFractionEdgeAt(const Scan& s, size_t i) { return s.isBoundaryAt(i) && !s.isAt(i, '/'); }

size_t slashLength(const Scan& s, size_t at) {
    if (s.isAt(at, '/')) return 1;
    if (s.run.substr(at).starts_with("\xE2\x81\x84")) return 3;
    return 0;
}

// A number that is no fraction is copied whole: every later digit of it has a
// digit before it and could not start one either.
size_t digit(Scan& s, size_t at) {
    size_t numeratorEnd = digitsEnd(s, at);
    size_t unchanged = numeratorEnd - at;
    if (at > 0 && !isFractionEdgeAt(s, at - 1)) return unchanged;
    size_t slash = slashLength(s, numeratorEnd);
    if (slash == 0) return unchanged;
    size_t denominatorStart = numeratorEnd + slash;
    size_t denominatorEnd = digitsEnd(s, denominatorStart);
    if (denominatorEnd == denominatorStart || !isFractionEdgeAt(s, denominatorEnd)) return unchanged;

    Appender& out = s.replace(at, denominatorEnd);
    out += "<sup>";
    out += s.run.substr(at, numeratorEnd - at);
    out += "</sup>&frasl;<sub>";
    out += s.run.substr(denominatorStart, denominatorEnd - denominatorStart);
    out += "</sub>";
    return denominatorEnd - at;
}

// The bytes found only because the search for the others finds them too.
size_t unchanged(Scan&, size_t) { return 1; }

// Writes what the trigger at `at` stands for, or nothing when it stays as it
// is, and returns how many bytes it covers (at least one).
using Trigger = size_t (*)(Scan&, size_t at);

constexpr std::array<Trigger, 256> makeTriggers() {
    std::array<Trigger, 256> table{};
    table['&'] = ampersand;
    table['<'] = lessThan;
    table['>'] = greaterThan;
    table['"'] = doubleQuote;
    table['\''] = apostrophe;
    table['`'] = backtick;
    table['-'] = hyphen;
    table['.'] = period;
    table['('] = parenthesis;
    for (int b = '1'; b <= '9'; ++b) table[b] = digit;
    for (unsigned char b : std::string_view("#$%=")) table[b] = unchanged;
    return table;
}
constexpr std::array<Trigger, 256> kTriggers = makeTriggers();

}  // namespace

void appendText(std::string_view text, QuoteState& quotes, Appender& out) {
    Scan s{text, quotes, out};
    SmartTriggerSearch triggers(text);
    size_t i = 0;
    while ((i = triggers.next(i)) < text.size()) {
        // The commonest triggers, a period or a hyphen standing alone, stay
        // as they are: no call to find that out.
        char ch = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if ((ch == '.' && next != '.' && next != ' ') || (ch == '-' && next != '-')) {
            ++i;
            continue;
        }
        i += kTriggers[static_cast<unsigned char>(ch)](s, i);
    }
    s.replace(text.size(), text.size());
}

}  // namespace md
