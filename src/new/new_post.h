#pragma once

// What sitro-new does once its command line is read: adds one post to the
// site in the current folder.

#include <string>

#include "core/errors.h"
#include "site/config_edit.h"

struct NewPost {
    std::string name{};  // the page's name: public/NAME.html
    std::string title{};
    std::string descr{};  // its "metadescr" and the text of its thumbnail, or empty
    std::string date{};   // as sitro.dates holds it
    PostPlace place = PostPlace::Last;
    bool force = false;  // write a title or description that would break a page
};

// Writes the post's Markdown file and thumbnail (keeping either when it
// exists), adds it to sitro-input/sitro.json and its date to
// sitro-input/sitro.dates, and names each file written on standard output.
// What stands in the way when the post cannot be added; nothing is changed
// then.
MaybeError addNewPost(const NewPost& request);
