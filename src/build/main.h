#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "site/site.h"

// One piece of a filled template: a slice of the template as it stands
// (placeholder null), or the text of the placeholder found there.
using TemplatePieces = std::function<void(std::string_view text, const std::string* placeholder)>;

// Hands the filled template to emit piece by piece, in order, as
// putHTMLToTemplate would make it.
void fillTemplate(std::string_view pageTemplate, const Placeholders& m, const TemplatePieces& emit);

// Replaces every placeholder of m in every line of the template, scanning each
// line left to right; inserted texts are never searched again. The result has
// a "\n" after every line.
std::string putHTMLToTemplate(const std::string& pageTemplate, const Placeholders& m);
