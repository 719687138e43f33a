// sitro-init's work run in this process, into a scratch folder.

#include "init/starter_site.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Three calls run first and the checks follow once the scratch folder is removed: a new site, the
// same folder again, and an address without a scheme.
TEST(StarterSite, IsWrittenWholeOnceAndNeverOverASite) {
    std::string pattern = (fs::temp_directory_path() / "sitro-init-test-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    const std::string folder = (root / "blog").string();

    const MaybeError first = writeStarterSite(folder, "Field & Notes", "https://notes.example.com");
    std::ostringstream config;
    config << std::ifstream(root / "blog/sitro-input/sitro.json").rdbuf();
    // A different title and address, in the folder the first call has just filled; it has to be
    // refused.
    const MaybeError second = writeStarterSite(folder, "Other", "https://other.example.com");
    const MaybeError badAddress = writeStarterSite((root / "elsewhere").string(), "T", "notes.example.com");
    // Looked up before the removal below, which would make the answer false whatever the call had
    // done.
    const bool elsewhereWritten = fs::exists(root / "elsewhere");
    fs::remove_all(root);

    // The message is read only if the check fails, and then first holds an error.
    EXPECT_EQ(first, std::nullopt) << first->message;
    EXPECT_NE(config.str().find("\"Field & Notes\""), std::string::npos) << config.str();
    EXPECT_NE(config.str().find("\"https://notes.example.com\""), std::string::npos) << config.str();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message, folder + "/sitro-input/ already exists; nothing was written");
    ASSERT_TRUE(badAddress);
    EXPECT_EQ(badAddress->message,
              "the address \"notes.example.com\": is no absolute address with a scheme and a host, such as "
              "https://example.com");
    // The bad address must be refused before its folder is made.
    EXPECT_FALSE(elsewhereWritten);
}

}  // namespace
