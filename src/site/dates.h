#pragma once

// The dates of a site's posts and of its feed. A feed never takes the clock
// or a file's time: the same input gives the same bytes. Dates come only from
// a source meant for them: SOURCE_DATE_EPOCH for the moment of the build, and
// the site's dates file (datesPath), or one named on the command line, for
// the posts. sitro-new writes a post's line there; sitro-feed reads it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "site/readConfig.h"

// A moment as a calendar date and a time of day, offsetMinutes east of UTC.
struct DateTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int offsetMinutes = 0;
};

// The form RSS dates take (RFC 822 with a four-digit year):
// "Sun, 20 Dec 2026 09:30:00 +0100".
std::string rssDate(const DateTime& moment);

// The UTC moment of a SOURCE_DATE_EPOCH value, decimal seconds since
// 1970-01-01 00:00:00 UTC up to the end of year 9999; nothing for any other text.
std::optional<DateTime> dateFromEpoch(std::string_view seconds);

// "2026-12-20" (midnight UTC), "2026-12-20T09:30:00Z" or
// "2026-12-20T09:30:00+01:00"; nothing for any other text or an impossible date.
std::optional<DateTime> parseDate(std::string_view text);

// A line of a dates file that gives no date: its number and what is wrong.
struct DatesFailure {
    size_t line = 0;
    std::string what;
};

struct PostDates {
    std::map<std::string, std::string, std::less<>> rssDateByMd;  // a post's md to its date, in RSS form
    std::vector<DatesFailure> failures;
};

// The failure record of a line of the dates file at path: "PATH:LINE: what".
Error datesError(std::string_view path, const DatesFailure& failure);

// The line that gives a post its date in a dates file, "\n" included.
std::string datesLine(std::string_view date, std::string_view md);

// The text of a dates file with the lines that date md given newMd in its
// place, or taken out when there is none; every other byte as it was.
std::string datesRenamed(std::string_view text, std::string_view md, std::optional<std::string_view> newMd);

// The text of a dates file with md dated date on a last line of its own, in
// place of any line that dated it before.
std::string datesWithLine(std::string_view text, std::string_view date, std::string_view md);

// Reads a dates file: one post a line, its date, blanks, then its md exactly
// as sitro.json gives it; blank lines and lines that start with "#" say
// nothing. A line that is no date, names no post or dates a post again is a
// failure, and gives no date.
PostDates readPostDates(std::string_view text, const Config& c);
