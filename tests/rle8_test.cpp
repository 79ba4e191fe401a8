// RLE8 pictures: every command, clipping, and the malformed cases.
#include <gtest/gtest.h>

#include "holvane/bmp2txt.h"
#include "support/allocation_failures.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

// Index 0 black '#', 1 white ' ', 2 grey '/', 3 red 'X'.
const std::vector<Rgb> kPalette = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}};

Bytes Rle8Picture(std::int32_t width, std::int32_t height, Bytes data) {
    BmpLayout layout;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.width = width;
    layout.height = height;
    layout.palette = kPalette;
    layout.pixels = std::move(data);
    return WriteBmp(layout);
}

struct Rle8Case {
    std::string name;
    std::int32_t height;  // the width is 4
    Bytes data;
    int result;
    std::string text;
};

const Rle8Case kCases[] = {
    {"EncodedRuns", 2, {4, 2, 0, 0, 2, 0, 2, 3, 0, 1}, HOLVANE_TEXT_WRITTEN, "##XX\n////\n"},
    {"AbsoluteRunOfOddLengthSkipsItsPad", 2, {0, 3, 1, 2, 3, 0, 1, 0, 0, 0, 4, 2, 0, 1}, HOLVANE_TEXT_WRITTEN, "////\n /X#\n"},
    {"AbsoluteRunOfEvenLength", 2, {0, 4, 3, 2, 1, 0, 0, 0, 0, 4, 0, 1, 2, 3, 0, 1}, HOLVANE_TEXT_WRITTEN, "# /X\nX/ #\n"},
    {"RunPastTheRowEndIsClipped", 2, {6, 3, 0, 0, 1, 2, 0, 1}, HOLVANE_TEXT_WRITTEN, "/   \nXXXX\n"},
    {"AbsoluteRunPastTheRowEndIsClipped", 1, {0, 5, 3, 3, 3, 3, 0, 0, 0, 1}, HOLVANE_TEXT_WRITTEN, "XXXX\n"},
    {"DeltaSkipsPixelsAsBlank", 2, {1, 3, 0, 2, 2, 1, 1, 0, 0, 1}, HOLVANE_TEXT_WRITTEN, "   #\nX   \n"},
    {"DeltaToTheRowEnd", 1, {0, 2, 4, 0, 0, 1}, HOLVANE_TEXT_WRITTEN, "    \n"},
    {"EarlyEndOfBitmapLeavesBlank", 2, {2, 0, 0, 1}, HOLVANE_TEXT_WRITTEN, "    \n##  \n"},
    {"EndOfBitmapAtOnce", 2, {0, 1}, HOLVANE_TEXT_WRITTEN, "    \n    \n"},
    {"EndOfLineAfterTheLastRowIsHarmless", 2, {4, 0, 0, 0, 4, 2, 0, 0, 0, 0, 0, 1}, HOLVANE_TEXT_WRITTEN, "////\n####\n"},
    {"DataEndingAfterTheLastRowNeedsNoEndOfBitmap", 2, {4, 0, 0, 0, 4, 2}, HOLVANE_TEXT_WRITTEN, "////\n####\n"},
    {"DataEndingAfterAnEndOfLinePastTheLastRow", 1, {4, 0, 0, 0}, HOLVANE_TEXT_WRITTEN, "####\n"},
    {"TopDownStoresTheTopRowFirst", -2, {4, 0, 0, 0, 4, 2, 0, 1}, HOLVANE_TEXT_WRITTEN, "####\n////\n"},
    {"PixelsPastTheLastRow", 2, {4, 0, 0, 0, 4, 2, 0, 0, 1, 0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"AbsoluteRunPastTheLastRow", 1, {0, 0, 0, 3, 1, 1, 1, 0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"DeltaPastTheRowEnd", 2, {0, 2, 5, 0, 0, 1}, HOLVANE_BITMAP_MALFORMED, ""},
    {"DeltaPastTheLastRow", 2, {0, 2, 0, 2, 0, 1}, HOLVANE_BITMAP_MALFORMED, ""},
    {"DataEndsBeforeEveryRowIsDone", 2, {4, 0, 0, 0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"DataEndsMidRow", 1, {3, 0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"NoDataAtAll", 1, {}, HOLVANE_BITMAP_MALFORMED, ""},
    {"OddByteAtTheEnd", 1, {0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"TruncatedAbsoluteRun", 1, {0, 5, 1, 2}, HOLVANE_BITMAP_MALFORMED, ""},
    {"TruncatedDelta", 1, {0, 2, 1}, HOLVANE_BITMAP_MALFORMED, ""},
};

void PrintTo(const Rle8Case& c, std::ostream* out) { *out << c.name; }

class Rle8 : public ::testing::TestWithParam<Rle8Case> {};

TEST_P(Rle8, DrawsOrRefuses) {
    const Rle8Case& c = GetParam();
    const Rendered rendered = RenderFromMemory(Rle8Picture(4, c.height, c.data));
    EXPECT_EQ(rendered.result, c.result);
    if (c.result == HOLVANE_TEXT_WRITTEN) {
        EXPECT_EQ(rendered.text, Lines(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, Rle8, ::testing::ValuesIn(kCases), [](const auto& param) { return param.param.name; });

TEST(Rle8Bound, PicturesMayExpandTo256PixelsPerByteAboveAFloor) {
    const Bytes endOfBitmap = {0, 1};
    const std::int32_t limit = (1 << 20) + 256 * 2;
    const Rendered atLimit = RenderFromMemory(Rle8Picture(limit, 1, endOfBitmap));
    EXPECT_EQ(atLimit.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(atLimit.text, Lines(std::string(static_cast<std::size_t>(limit), ' ') + "\n"));
    EXPECT_EQ(RenderFromMemory(Rle8Picture(limit + 1, 1, endOfBitmap)).result, HOLVANE_BITMAP_MALFORMED);
    EXPECT_EQ(RenderFromMemory(Rle8Picture(1, -(limit + 1), endOfBitmap)).result, HOLVANE_BITMAP_MALFORMED);
}

TEST(Rle8Memory, TheDataIsReadThroughTheWindowNotHeldWhole) {
    // 4 MiB of data, all but the first row's end of line and the end of
    // bitmap being ends of line past the last row: the decoder reads it all.
    Bytes data = {4, 3, 0, 0};
    data.resize(4 << 20, 0);
    data.insert(data.end(), {0, 1});
    const Bytes file = Rle8Picture(4, 1, data);
    TakeLargestAllocation();
    const Rendered rendered = RenderFromMemory(file);
    const std::size_t largest = TakeLargestAllocation();
    EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(rendered.text, Lines("XXXX\n"));
    EXPECT_LE(largest, std::size_t{1} << 20) << "the largest buffer is the text's, not the data";
}

TEST(Rle8Memory, SizesBeyond32BitsAreNotCutShort) {
    // The file claims 4 GiB and more; its data starts with an end of bitmap.
    // A data size cut to 32 bits would be tiny, and the picture, above the
    // bound for it, would be refused as malformed.
    const Bytes file = Rle8Picture(2048, 1024, {0, 1});
    MemoryBytes bytes{file, (std::uint64_t{1} << 32) + 2048};
    const Rendered rendered = RenderFromSource(bytes);
    EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN);
    std::string blank;
    for (int row = 0; row < 1024; ++row) {
        blank += Lines(std::string(2048, ' ') + "\n");
    }
    EXPECT_TRUE(rendered.text == blank) << "got " << rendered.text.size() << " bytes, wanted 1024 blank lines";
    if constexpr (sizeof(std::size_t) == 4) {
        // A grid of more than 2^32 characters cannot be had at all.
        const Bytes huge = Rle8Picture(65536, 65537, {0, 1});
        MemoryBytes hugeBytes{huge, (std::uint64_t{1} << 32) + 2048};
        EXPECT_EQ(RenderFromSource(hugeBytes).result, HOLVANE_NO_MEMORY);
    }
}

TEST(Rle8Bound, OnlyEightBitPicturesAreRunLengthDecoded) {
    BmpLayout layout;
    layout.bitCount = 4;
    layout.compression = 2;  // RLE4 is not drawn
    layout.palette = kPalette;
    layout.pixels = {4, 0x11, 0, 1};
    EXPECT_EQ(RenderFromMemory(WriteBmp(layout)).result, HOLVANE_NOT_DRAWN);
}

}  // namespace
}  // namespace holvane::testing
