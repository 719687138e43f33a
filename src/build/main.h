#pragma once

#include <string>

#include "site/site.h"

// Replaces every placeholder of m in every line of the template, scanning each
// line left to right; inserted texts are never searched again. The result has
// a "\n" after every line.
std::string putHTMLToTemplate(const std::string& pageTemplate, const Placeholders& m);
