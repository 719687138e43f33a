#pragma once

#include <string_view>

// The release every program of Sitro belongs to, as each prints it for
// --version and as the build prints it first.
inline constexpr std::string_view versionBanner = "Sitro version: v0_20210717\n";
