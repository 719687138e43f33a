#pragma once

// What sitro-check finds wrong with a site before its readers do: the
// configuration, the templates, the Markdown files and the built pages.

#include <array>
#include <string>
#include <vector>

#include "site/readConfig.h"

struct Finding {
    std::string file;
    size_t line = 1;
    std::string message;
    bool error = true;  // false for a note, which leaves the exit status alone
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

// Every finding about the site in the working directory, in a stable order:
// the configuration file first, then the other inputs, then the built pages,
// each by file and line.
std::vector<Finding> checkSite();
