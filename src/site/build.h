#pragma once

// The build: the pages a site is made of, filled from its templates and
// written into public/.

#include <functional>
#include <optional>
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

// The whole build, as sitro runs it in the current folder: the banner, the
// configuration, the index page and every post's page written into public/,
// the raw entries copied there, each step reported on the console.
void buildSite();

// What the build would write at page (the index page or a post's page) from
// the inputs as they stand now, read without reporting anything; nothing when
// one of them cannot be read.
std::optional<std::string> pageAsBuilt(const Config& c, const SitePage& page);
