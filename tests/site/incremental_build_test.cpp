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

// A new page template refills every page, and the posts are converted
// ahead of the writer: a post changed with the template, and a post that is
// an earlier page of the same build (a link into public/), must still come
// out as a fresh build makes them.
TEST(IncrementalBuild, ARefillConvertedAheadTakesEachPostAsItStandsAtItsTurn) {
    using namespace site_edits;
    Scratch scratch;
    Site site;
    site.root = scratch.root / "site";
    makeSite(site);
    for (uint8_t i = 0; i < 3; ++i) addPost(site, i);
    writeConfig(site, true);
    const fs::path linked = postFile(site, site.posts[1].name, false);
    fs::remove(linked);
    fs::create_symlink("../../public/" + site.posts[0].name + ".html", linked);
    BuildMemory memory;
    Looked looked = lookAtInputs(site.root);
    rememberAsPreview(memory, looked);
    buildIn(site.root, &memory);
    const std::string pages[] = {"<b>[sitro-title]</b>\n[sitro-content]\n", "<i>[sitro-title]</i>\n[sitro-content]\n",
                                 "[sitro-content]\n<hr>\n"};
    // Every other build refills the pages; the builds between leave the
    // linked page as it is, so that its stamp settles in the memory.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        if (round % 2) {
            save(site.root / "sitro-input/page.html", pages[round / 2 % 3], round % 4 == 1);
            save(postFile(site, site.posts[0].name, false), newText(site, uint8_t(round)), false);
        }
        save(postFile(site, site.posts[2].name, false), newText(site, uint8_t(round + 1)), round % 4 == 3);
        ::usleep(20'000);  // past the memory's settling time
        Looked next = lookAtInputs(site.root);
        memory.changedSinceLast = changedBetween(looked, next);
        looked = std::move(next);
        const fs::path fresh = scratch.root / "fresh";
        fs::remove_all(fresh);
        fs::copy(site.root, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        buildIn(site.root, &memory);
        buildIn(fresh, nullptr);
        EXPECT_EQ(tree(site.root / "public"), tree(fresh / "public"));
    }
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
