// The many-bytes-at-a-time searches against the byte-by-byte ones they
// stand for, at every start and with the sought byte at every lane.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "markdown/byte_search.h"
#include "markdown/inline.h"

namespace {

// Every byte value at every position of a 16-byte lane, the pairs that
// decide whether a space starts something, then random texts.
std::vector<std::string> searchTexts() {
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b) {
        for (size_t at = 0; at < 40; ++at) {
            std::string text(40, 'a');
            text[at] = char(b);
            texts.push_back(text);
        }
    }
    for (char first : std::string_view(" x*:")) {
        for (char second : std::string_view(" \nx:")) {
            for (size_t at = 0; at < 20; ++at) {
                std::string text(20, 'x');
                text[at] = first;
                if (at + 1 < text.size()) text[at + 1] = second;
                texts.push_back(text);
            }
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::string text(random() % 70, ' ');
        for (char& ch : text) ch = random() % 4 == 0 ? char(random()) : "x :h\n*"[random() % 6];
        texts.push_back(text);
    }
    return texts;
}

// A forward search walked as its users walk it, stop after stop with steps
// of one to four bytes, from every start, against the scalar search.
template <typename Search, typename Scalar>
void expectSameWalk(Scalar scalar) {
    for (const std::string& text : searchTexts()) {
        for (size_t from = 0; from <= text.size(); ++from) {
            Search search(text);
            for (size_t at = from; at < text.size(); at += 1 + at % 4) {
                size_t expected = scalar(text, at);
                ASSERT_EQ(search.next(at), expected) << testing::PrintToString(text) << " from " << from << " at " << at;
                at = expected;
                if (at == text.size()) break;
            }
        }
    }
}

}  // namespace

TEST(ByteSearch, ScalarSearchStopsAtEachTriggerOnly) {
    std::string_view text = "ab&c<d>e\"f'g`h-i.j(k0l1m9n/";
    std::string found;
    for (size_t i = md::findSmartTriggerScalar(text, 0); i < text.size(); i = md::findSmartTriggerScalar(text, i + 1))
        found += text[i];
    EXPECT_EQ(found, "&<>\"'`-.(19");
    found.clear();
    for (size_t i = md::findEscapedByteScalar(text, 0); i < text.size(); i = md::findEscapedByteScalar(text, i + 1))
        found += text[i];
    EXPECT_EQ(found, "&<>\"");
}

TEST(ByteSearch, WideSearchesMatchTheScalarOnes) {
#ifdef SITRO_SSE2_SEARCH
    expectSameWalk<md::SmartTriggerSearch>(md::findSmartTriggerScalar);
    expectSameWalk<md::EscapedByteSearch>(md::findEscapedByteScalar);
    struct Candidates : md::CandidateSearch {
        explicit Candidates(std::string_view text) : md::CandidateSearch(text.data(), text.size()) {}
    };
    expectSameWalk<Candidates>([](std::string_view text, size_t from) {
        return md::nextCandidateScalar(text.data(), text.size(), from);
    });
#else
    GTEST_SKIP() << "built with the scalar search only";
#endif
}
