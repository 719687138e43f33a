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

}  // namespace
