#pragma once

// What sitro-feed does once its command line is read.

#include <optional>
#include <string>

// Writes public/feed.xml and public/sitemap.xml from the site in the current
// folder, with the posts' dates from datesFile (without one, from
// sitro-input/sitro.dates when it stands there). Every failure is a failure
// record (see check); a file whose inputs were not all read keeps what an
// earlier run wrote.
void writeFeedFiles(const std::optional<std::string>& datesFile);
