#pragma once

// What sitro-init does once its command line is read: writes the starter
// site, whole or not at all.

#include <string>
#include <string_view>

#include "core/errors.h"

// The starter's own title, which --title replaces, as --url replaces its
// address (starterAddress).
inline constexpr std::string_view starterTitle = "My Blog";

// Writes the starter blog with the given title and address into folder
// (made when missing), names each file written and what to run next on
// standard output. What kept it from writing the site; nothing is written
// then.
MaybeError writeStarterSite(const std::string& folder, std::string_view title, std::string_view url);
