// holvane_draw_memory: the text of every corpus file as Bitmap2Txt writes
// it, and nothing left when any one of its allocations fails.
#include <gtest/gtest.h>

#include <string>

#include "holvane/draw.h"
#include "support/allocation_failures.h"
#include "support/bmp_writer.h"
#include "support/draw_entries.h"

namespace holvane::testing {
namespace {

// Checks holvane_draw_memory, which takes the bitmap from memory and hands back an allocated text
// that the caller gives to holvane_free. The corpus is compared with Bitmap2Txt's result and text,
// and a last test repeats one draw with ever more allocations permitted until it succeeds.
class MemoryEntry : public ::testing::TestWithParam<Case> {};

TEST_P(MemoryEntry, GivesBitmap2TxtsText) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    char* text = nullptr;
    // Starts at a value that a refused file must overwrite with 0.
    size_t length = 99;
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    const int result = holvane_draw_memory(test.file.data(), test.file.size(), &text, &length, &options);
    EXPECT_EQ(result, expected.result);
    EXPECT_EQ(report.result, expected.result);
    if (result == HOLVANE_TEXT_WRITTEN) {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, length), expected.text);
        // The terminator lies after the counted bytes and is not part of length.
        EXPECT_EQ(text[length], '\0');
    } else {
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0u);
    }
    // Also reached with a null pointer, after a file was refused.
    holvane_free(text);
    // A null options pointer means the same defaults.
    text = nullptr;
    EXPECT_EQ(holvane_draw_memory(test.file.data(), test.file.size(), &text, &length, nullptr), expected.result);
    holvane_free(text);
}

INSTANTIATE_TEST_SUITE_P(Corpus, MemoryEntry, ::testing::ValuesIn(Corpus()),
                         [](const auto& test) { return test.param.name; });

TEST(Memory, AnAllocationThatFailsGivesNoMemoryAndLeavesNothing) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(30, std::vector<Rgb>(20, Rgb{1, 2, 3})));
    const Drawn expected = ThroughBitmap2Txt(file);
    TakeLargestAllocation();
    char* text = nullptr;
    size_t length = 0;
    ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, nullptr), HOLVANE_TEXT_WRITTEN);
    holvane_free(text);
    // Were the drawing's allocations not seen here, none could be made to fail, and the loop below
    // would succeed on its first pass and prove nothing.
    ASSERT_GT(TakeLargestAllocation(), 0u) << "no allocation of the drawing reached this program's operator new";
    // Has no upper bound: it ends once `permitted` covers all the draw needs.
    for (long permitted = 0;; ++permitted) {
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        FailAllocationsAfter(permitted);
        const int result = holvane_draw_memory(file.data(), file.size(), &text, &length, &options);
        // Switched off before any expectation, since those allocate too.
        FailAllocationsAfter(-1);
        if (result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(std::string(text, length), expected.text);
            holvane_free(text);
            break;
        }
        ASSERT_EQ(result, HOLVANE_NO_MEMORY) << permitted << " allocations permitted";
        // On the first pass text still holds the address freed above, so null shows that the draw
        // itself cleared it.
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(report.result, HOLVANE_NO_MEMORY);
        // Running out of memory is the fault of neither the bitmap nor the text.
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_NONE);
    }
}

}  // namespace
}  // namespace holvane::testing
