#pragma once

// What sitro-check's two halves share: the findings gathered so far with the
// lines of the configuration to tell them at, and what both the inputs' and
// the pages' checks must agree on (the pages sitro writes, where a raw copy
// lands).

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "site/site.h"

// Everything found, and the lines of the configuration to tell it at.
struct Checker {
    ConfigCheck read;
    std::vector<Finding> findings;
    std::set<std::string> checkedFiles;  // inputs already checked for carriage returns

    const Config& config() const { return read.config; }

    size_t pages = 0, links = 0;  // followed

    void error(std::string_view kind, const std::string& file, size_t line, std::string message) {
        findings.push_back({file, line, std::move(message), true, kind});
    }
    void note(std::string_view kind, const std::string& file, size_t line, std::string message) {
        findings.push_back({file, line, std::move(message), false, kind});
    }

    // The line of a configuration member, 1 when the file does not give it.
    size_t fieldLine(std::string_view key) const {
        return std::max<size_t>(read.lines.fields[keyIndex(configKeys, key)], 1);
    }
    size_t postLine(size_t post) const {
        return post < read.lines.posts.size() ? std::max<size_t>(read.lines.posts[post], 1) : 1;
    }
    // The line of a post's member, or of the post itself when it has none.
    size_t postFieldLine(size_t post, std::string_view key) const {
        const size_t field = keyIndex(postKeys, key);
        if (post < read.lines.postFields.size() && read.lines.postFields[post][field] > 0)
            return read.lines.postFields[post][field];
        return postLine(post);
    }
};

bool isFile(const std::string& path);

// Whether something stands at path once the links on the way are followed: a
// link that leads nowhere is nothing.
bool leadsToSomething(const std::string& path);

// The pages this configuration has sitro write, each once.
std::vector<SitePage> writtenPages(const Config& c);

// Names the first line that ends in a carriage return before its line feed,
// once for each file.
void checkLineEnds(Checker& checker, const std::string& path, std::string_view text);

// The inputs the configuration names: templates, the site's texts and
// address, the posts, the raw copies, the dates, and the drafts beside them.
void checkInputs(Checker& checker);

// The built pages: whether sitro built them from the inputs as they are now,
// where their links lead, and what the output folder holds besides.
void checkPages(Checker& checker);
