/*
 * Builds a copy of the bundled example site and checks that the run reports nothing and leaves an
 * index page and stylesheet.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace site_test;

TEST(Example, BundledSiteBuildsWithoutAFailure) {
    SiteDir site;
    fs::copy(fs::path(SITRO_SOURCE_DIR) / "example/sitro-input", site.root / "sitro-input",
             fs::copy_options::recursive);
    const RunResult result = site.run();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    // Only the opening is compared, so the example's text can change freely.
    EXPECT_TRUE(site.read("public/index.html").starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(site.exists("public/style.css"));
}

}  // namespace
