#pragma once

// What sitro-check finds wrong with a site before its readers do: the
// configuration, the templates, the Markdown files and the built pages.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "site/readConfig.h"

struct Finding {
    std::string file;
    size_t line = 1;
    std::string message;
    bool error = true;        // false for a note, which leaves the exit status alone
    std::string_view kind{};  // what sort of finding, in the plural ("broken links"), to count and cap by
};

// Where each part of the configuration file stands, as line numbers (0 for a
// member the file does not give). They follow the decoder: a list given twice
// keeps the lines of the later one.
struct ConfigLines {
    std::array<size_t, configKeys.size()> fields{};
    std::vector<size_t> posts;      // where each post starts
    std::vector<bool> postObjects;  // whether it is an object, as a post should be
    std::vector<std::array<size_t, postKeys.size()>> postFields;
    std::vector<size_t> copyRaw;
};

struct ConfigCheck {
    bool wellFormed = false;  // the file decodes into an object, so sitro reads it
    Config config;            // what sitro reads from it, the posts folder completed
    ConfigLines lines;
    std::vector<Finding> findings;
};

// Reads the text of the configuration file at path as sitro does and reports
// the members it skips in silence: names that match no key, values of the
// wrong kind, and a text that is no JSON object at all.
ConfigCheck checkConfig(const std::string& path, const std::string& text);

struct SiteCheck {
    std::vector<Finding> findings;
    size_t pages = 0;  // built pages whose links were followed
    size_t links = 0;  // addresses within the site that were followed
};

// Every finding about the site in the working directory, in a stable order:
// the configuration file first, then the other inputs, then the built pages,
// each by file and line.
SiteCheck checkSite();
