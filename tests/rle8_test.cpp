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

// The data goes into the file as given, with no command added or mended, so a case can end it
// anywhere. A negative height makes the picture top-down.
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

// The text is written top row first with plain line feeds, and stays empty for a refused picture,
// whose text is not compared.
struct Rle8Case {
    std::string name;
    std::int32_t height;  // the width is 4
    Bytes data;
    int result;
    std::string text;
};

// Data is a list of byte pairs: a count and an index, or 0 and a command (0 end of line, 1 end of
// bitmap, 2 delta, 3 and up an absolute run, padded to an even length). Rows come bottom first, so
// in EncodedRuns 4, 2 draws the last line "////", and 2, 0, 2, 3 the line "##XX" above it. In
// DeltaSkipsPixelsAsBlank, 1, 3 leaves the column at 1, and 0, 2, 2, 1 moves it to column 3 one
// row up, where 1, 0 puts the '#'.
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
    {"DeltaPastTheLastRow", 2, {0, 2, 0, 3, 0, 1}, HOLVANE_BITMAP_MALFORMED, ""},
    {"DeltaPastThePictureEnd", 2, {0, 2, 1, 2, 0, 1}, HOLVANE_BITMAP_MALFORMED, ""},
    {"DeltaToThePictureEndAsAnEndOfLineMayLand", 2, {4, 0, 0, 0, 0, 2, 0, 1, 0, 1}, HOLVANE_TEXT_WRITTEN, "    \n####\n"},
    {"DataEndsBeforeEveryRowIsDone", 2, {4, 0, 0, 0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"DataEndsMidRow", 1, {3, 0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"NoDataAtAll", 1, {}, HOLVANE_BITMAP_MALFORMED, ""},
    {"OddByteAtTheEnd", 1, {0}, HOLVANE_BITMAP_MALFORMED, ""},
    {"TruncatedAbsoluteRun", 1, {0, 5, 1, 2}, HOLVANE_BITMAP_MALFORMED, ""},
    {"TruncatedDelta", 1, {0, 2, 1}, HOLVANE_BITMAP_MALFORMED, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Rle8Case. It makes a failure show the case's name, not its raw bytes.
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

// The case names become parts of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Decoder, Rle8, ::testing::ValuesIn(kCases), [](const auto& param) { return param.param.name; });

TEST(Rle8Memory, AValidPictureIsDrawnWhateverItsSizeBesideItsData) {
    // Far more pixels than 256 a byte of data: blank rows, then one of
    // runs, each command expanding to many characters.
    struct Bomb {
        std::int32_t width, height;
        Bytes data;
        std::string lastLine;  // the bottom row's
    };
    // This is 1049089 pixels. The bound below allows a picture of one row 16 + 1048576 = 1048592
    // bytes, so a buffer holding the whole line would exceed it.
    const std::int32_t wide = (1 << 20) + 256 * 2 + 1;
    Bytes runs;
    // Three runs of 255 pixels draw 765 of the 1024 columns, and the end of bitmap leaves the rest
    // of the picture blank.
    for (int i = 0; i < 3; ++i) {
        runs.insert(runs.end(), {255, 3});
    }
    runs.insert(runs.end(), {0, 1});
    // In turn: one very wide row, many rows with drawing only in the first stored one, and 2097152
    // top-down rows of one pixel.
    const Bomb bombs[] = {
        {wide, 1, {0, 1}, std::string(static_cast<std::size_t>(wide), ' ')},
        {1024, 4096, runs, std::string(765, 'X') + std::string(1024 - 765, ' ')},
        {1, -(1 << 21), {0, 1}, " "},
    };
    for (const Bomb& bomb : bombs) {
        const std::size_t rows = static_cast<std::size_t>(std::abs(bomb.height));
        // Reading the figure also resets it, so this call drops what earlier work allocated. The
        // sink's string is not tracked, so the text collected here does not count against the
        // bound.
        TakeLargestAllocation();
        const Rendered rendered = RenderFromMemory(Rle8Picture(bomb.width, bomb.height, bomb.data));
        const std::size_t largest = TakeLargestAllocation();
        ASSERT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN) << bomb.width << " x " << bomb.height;
        const std::string line = Lines(std::string(static_cast<std::size_t>(bomb.width), ' ') + "\n");
        const std::string last = Lines(bomb.lastLine + "\n");
        ASSERT_EQ(rendered.text.size(), line.size() * rows);
        EXPECT_TRUE(rendered.text.ends_with(last));
        // Only the second picture has anything but blanks, and its first 'X' must open the last
        // line. The other two must be blank throughout, hence npos.
        EXPECT_EQ(rendered.text.find_first_not_of(" \r\n"), bomb.height > 0 && rows > 1 ? rendered.text.size() - last.size() : std::string::npos);
        EXPECT_LE(largest, 16 * rows + (std::size_t{1} << 20)) << "at most 16 bytes a row beside 1 MiB";
    }
}

TEST(Rle8Memory, TheDataIsReadThroughTheWindowNotHeldWhole) {
    // 4 MiB of data, all but the first row's end of line and the end of
    // bitmap being ends of line past the last row: the decoder reads it all.
    Bytes data = {4, 3, 0, 0};
    // Each added pair 0, 0 is an end of line. The length stays even, so the 0, 1 appended next is
    // read as a command and not split over two pairs.
    data.resize(4 << 20, 0);
    data.insert(data.end(), {0, 1});
    // The file is built before the figure is reset; otherwise its own buffer of over 4 MiB would
    // be the largest allocation and break the 1 MiB bound.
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
    // Cut to 32 bits, this length would be 2048. Only the bytes of `file` exist, and a read past
    // them finds the end, so no 4 GiB are needed.
    MemoryBytes bytes{file, (std::uint64_t{1} << 32) + 2048};
    const Rendered rendered = RenderFromSource(bytes);
    EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN);
    std::string blank;
    for (int row = 0; row < 1024; ++row) {
        blank += Lines(std::string(2048, ' ') + "\n");
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of about 2 MB each.
    EXPECT_TRUE(rendered.text == blank) << "got " << rendered.text.size() << " bytes, wanted 1024 blank lines";
}

TEST(Rle8Bound, OnlyEightBitPicturesAreRunLengthDecoded) {
    BmpLayout layout;
    layout.bitCount = 4;
    layout.compression = 2;  // RLE4 is not drawn
    layout.palette = kPalette;
    // A run of four pixels of index 1, then an end of bitmap. The data is well formed RLE4, and
    // the result wanted is "not drawn" rather than "malformed".
    layout.pixels = {4, 0x11, 0, 1};
    EXPECT_EQ(RenderFromMemory(WriteBmp(layout)).result, HOLVANE_NOT_DRAWN);
}

}  // namespace
}  // namespace holvane::testing
