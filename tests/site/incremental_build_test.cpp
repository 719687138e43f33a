// A build that remembers the builds before it leaves public/ exactly as a
// fresh build would, over random sequences of a writer's edits.

#include <gtest/gtest.h>

#include <random>

#include "site_edits.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path root;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "sitro-edits-XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

TEST(IncrementalBuild, EveryEditLeavesWhatAFreshBuildLeaves) {
    std::mt19937 random(19);
    for (int sequence = 0; sequence < 12; ++sequence) {
        std::vector<uint8_t> edits(2 * 20);
        for (uint8_t& byte : edits) byte = static_cast<uint8_t>(random());
        Scratch scratch;
        site_edits::settleForTests = 10'000'000;
        const std::optional<std::string> difference = site_edits::replay(edits.data(), edits.size(), scratch.root);
        EXPECT_FALSE(difference) << "sequence " << sequence << ": " << *difference;
    }
}

// The raw copies, edit by edit: a raw file and a file in a raw folder
// changed, added, removed and saved unchanged; their copies in public/
// changed and made read-only by hand; a source gone, and back.
TEST(IncrementalBuild, RawCopiesFollowTheirSourcesAndTheirCopies) {
    const uint8_t edits[] = {12, 0,  14, 0, 14, 2,  12, 3, 15, 2, 14, 10, 12, 5, 12, 7, 15, 6,
                             14, 4,  14, 5, 13, 5,  13, 0, 12, 0, 13, 12, 14, 3, 12, 4, 14, 8};
    Scratch scratch;
    site_edits::settleForTests = 10'000'000;
    const std::optional<std::string> difference = site_edits::replay(edits, sizeof edits, scratch.root);
    EXPECT_FALSE(difference) << *difference;
}

// A page linked to from outside public/ changes without a change in its
// folder: written through the link, it must still be put right.
TEST(IncrementalBuild, APageWrittenThroughALinkFromOutsideIsPutRight) {
    const uint8_t edits[] = {16, 5, 16, 5, 0, 2, 16, 11, 16, 11};
    Scratch scratch;
    site_edits::settleForTests = 10'000'000;
    const std::optional<std::string> difference = site_edits::replay(edits, sizeof edits, scratch.root);
    EXPECT_FALSE(difference) << *difference;
}

}  // namespace
