/*
 * Converts between calendar dates, day counts from 1970 and their text forms, and reads and edits
 * a dates file line by line. Text becomes a DateTime through parseDate or dateFromEpoch, and
 * rssDate turns that into the form a feed carries. readPostDates, datesRenamed and datesWithLine
 * share one reading of a line, forEachLine then readDatesLine, so an edit and a later read agree
 * on which post a line names. The parsers answer bad input with an empty optional, which
 * readPostDates turns into a failure with its line number.
 */
#include "site/dates.h"

#include <cstdint>
#include <set>

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, which puts the leap day last, so January and February belong
    // to the year before: 1970-01-01 is day 306 of year 1969.
    year -= month <= 2;
    // An era is 400 years, 146097 days. Division truncates toward zero, so the subtraction makes
    // negative years round down: January of year 0000 becomes year -1 and needs era -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 days lie between 0000-03-01 and 1970-01-01, which itself gives 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The date that lies days after 1970-01-01.
DateTime civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365. The last term matters on an era's final day
    // alone: (146096 - 100 + 4 - 1) / 365 is 399, where 146000 / 365 would be 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    DateTime date;
    date.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    date.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    date.year = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (date.month <= 2));
    return date;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month indexes the array, so it must be 1 to 12; parseDate checks that first.
int daysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Holds for 0 to 99 only; a larger or negative value gives characters that are no digits.
std::string twoDigits(int value) { return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)}; }

// The value of the decimal digits text[at, at + count), or nothing.
std::optional<int> digitsAt(std::string_view text, size_t at, size_t count) {
    // Too short a text gives nothing, not a shorter number. Callers ask for at most four digits,
    // so value cannot overflow.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (char c : text.substr(at, count)) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The weekday comes from the date as written, without applying the offset, because the text shows
// that same local date. month must be 1 to 12.
std::string rssDate(const DateTime& moment) {
    constexpr std::string_view weekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01
    constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int64_t days =
        daysFromCivil(moment.year, static_cast<unsigned>(moment.month), static_cast<unsigned>(moment.day));
    // The sign is written apart from the digits: -30 gives "-0030", where -30 / 60 is 0 and would
    // lose it.
    const int offset = moment.offsetMinutes < 0 ? -moment.offsetMinutes : moment.offsetMinutes;
    std::string year = std::to_string(moment.year);
    year.insert(0, year.size() < 4 ? 4 - year.size() : 0, '0');
    // Days before 1970 are negative and % keeps the sign, hence the added 7: 1969-12-31 is day -1,
    // index 6, "Wed".
    return std::string(weekdays[((days % 7) + 7) % 7]) + ", " + twoDigits(moment.day) + " " +
           std::string(months[moment.month - 1]) + " " + year + " " + twoDigits(moment.hour) + ":" +
           twoDigits(moment.minute) + ":" + twoDigits(moment.second) + " " + (moment.offsetMinutes < 0 ? "-" : "+") +
           twoDigits(offset / 60) + twoDigits(offset % 60);
}

std::optional<DateTime> dateFromEpoch(std::string_view seconds) {
    constexpr int64_t endOf9999 = 253402300799;
    // Twelve digits are enough for endOf9999 and keep value far inside int64_t, so the loop cannot
    // overflow; leading zeros count toward the twelve.
    if (seconds.empty() || seconds.size() > 12) return std::nullopt;
    int64_t value = 0;
    for (char c : seconds) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > endOf9999) return std::nullopt;
    // 90061 splits into day 1 and 3661 seconds, 1970-01-02 01:01:01. offsetMinutes stays 0, which
    // is UTC.
    DateTime moment = civilFromDays(value / 86400);
    const int64_t ofDay = value % 86400;
    moment.hour = static_cast<int>(ofDay / 3600);
    moment.minute = static_cast<int>(ofDay / 60 % 60);
    moment.second = static_cast<int>(ofDay % 60);
    return moment;
}

std::optional<DateTime> parseDate(std::string_view text) {
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    // A day read at 8 proves at least ten characters, so text[4] and text[7] are in range once the
    // first three tests pass.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    DateTime moment{*year, *month, *day};
    if (text.size() == 10) return moment;
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (text[10] != 'T' || !hour || !minute || !second || text[13] != ':' || text[16] != ':') return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    moment.hour = *hour, moment.minute = *minute, moment.second = *second;
    // second was read up to character 19, so substr cannot throw. A time without a zone leaves
    // this empty and is refused below.
    const std::string_view zone = text.substr(19);
    if (zone == "Z") return moment;
    const auto zoneHours = digitsAt(zone, 1, 2), zoneMinutes = digitsAt(zone, 4, 2);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !zoneHours || !zoneMinutes ||
        *zoneHours > 23 || *zoneMinutes > 59)
        return std::nullopt;
    moment.offsetMinutes = (zone[0] == '-' ? -1 : 1) * (*zoneHours * 60 + *zoneMinutes);
    return moment;
}

std::string datesLine(std::string_view date, std::string_view md) {
    return std::string(date).append(" ").append(md).append("\n");
}

Error datesError(std::string_view path, const DatesFailure& failure) {
    return Error{std::string(path) + ":" + std::to_string(failure.line) + ": " + failure.what};
}

namespace {

// A line of a dates file, its line break taken off: a date, blanks, and the
// post's md to the end of the line; nothing for a line that says nothing
// (blank, or a comment that starts with "#").
struct DatesEntry {
    std::string_view date, md;
    size_t mdAt = 0;  // where md starts in the line
};

// md keeps inner and trailing blanks, and a "#" after the first word is part of it. A date alone
// gives an empty md. Both views point into line's bytes.
std::optional<DatesEntry> readDatesLine(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    if (start == line.size() || line[start] == '#') return std::nullopt;
    size_t dateEnd = start;
    while (dateEnd < line.size() && !blank(line[dateEnd])) ++dateEnd;
    size_t nameStart = dateEnd;
    while (nameStart < line.size() && blank(line[nameStart])) ++nameStart;
    return DatesEntry{line.substr(start, dateEnd - start), line.substr(nameStart), nameStart};
}

// Calls each(line, lineBreak) for every line of text, the line without its
// "\n" or "\r\n", which is lineBreak (empty on a last line without one).
template <class Each>
void forEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // npos + 1 would wrap to 0, remove nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string_view lineBreak = end == std::string_view::npos ? "" : "\n";
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
            // A final "\r" with no "\n" is handed over as the break, so line plus lineBreak still
            // rebuilds the text byte for byte.
            lineBreak = end == std::string_view::npos ? "\r" : "\r\n";
        }
        each(line, lineBreak);
    }
}

}  // namespace

// Changes every line that names md, not just the first, and does not check the date, so a line
// with a bad date is renamed or removed too.
std::string datesRenamed(std::string_view text, std::string_view md, std::optional<std::string_view> newMd) {
    std::string result;
    result.reserve(text.size());
    forEachLine(text, [&](std::string_view line, std::string_view lineBreak) {
        const std::optional<DatesEntry> entry = readDatesLine(line);
        if (!entry || entry->md != md) {
            result.append(line).append(lineBreak);
        } else if (newMd) {
            // Everything before mdAt is copied, which keeps the line's indentation, date and
            // spacing.
            result.append(line.substr(0, entry->mdAt)).append(*newMd).append(lineBreak);
        }
    });
    return result;
}

std::string datesWithLine(std::string_view text, std::string_view date, std::string_view md) {
    std::string result = datesRenamed(text, md, std::nullopt);
    // Without this, a last line lacking its break would run into the new one: "2026-01-03 b" must
    // become "2026-01-03 b\n" first.
    if (!result.empty() && !result.ends_with('\n')) result += '\n';
    return result + datesLine(date, md);
}

PostDates readPostDates(std::string_view text, const Config& c) {
    // The views point into c's posts, so c must outlive this set; it does, as the set ends with
    // the call.
    std::set<std::string_view> posts;
    for (const Post& post : c.Posts) posts.insert(post.Md);
    std::map<std::string, size_t, std::less<>> datedOnLine;
    PostDates dates;
    size_t number = 0;
    forEachLine(text, [&](std::string_view line, std::string_view) {
        // Counted before the line is read, so blank lines and comments count and the number
        // matches an editor's.
        ++number;
        const auto fail = [&](std::string what) { dates.failures.push_back({number, std::move(what)}); };
        const std::optional<DatesEntry> entry = readDatesLine(line);
        if (!entry) return;
        const std::string_view dateText = entry->date, md = entry->md;
        const std::optional<DateTime> date = parseDate(dateText);
        if (!date) {
            fail(std::string(dateText) +
                 " is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or 2026-12-20T09:30:00+01:00");
        } else if (md.empty()) {
            fail("the date names no post: the post's md follows it on the line");
        } else if (!posts.contains(md)) {
            fail("no post has the md " + std::string(md));
        } else if (auto earlier = datedOnLine.find(md); earlier != datedOnLine.end()) {
            fail("post " + std::string(md) + " has a date already, on line " + std::to_string(earlier->second));
        } else {
            datedOnLine.emplace(md, number);
            dates.rssDateByMd.emplace(md, rssDate(*date));
        }
    });
    return dates;
}
