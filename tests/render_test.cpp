// The text drawn for small pictures, written out by hand.
#include <gtest/gtest.h>

#include "convert/bitmap_parser.h"
#include "convert/character_ramp.h"
#include "convert/text_renderer.h"
#include "holvane/bmp2txt.h"
#include "support/allocation_failures.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

// Each test builds a bitmap in memory, draws it and compares the result code and the text with
// what the picture must give. Regular pictures come from Picture24 and Picture8; where a header
// field or the stored bytes must be unusual, a BmpLayout is filled in and WriteBmp turns it into a
// file. The bytes then go through RenderFromMemory, directly or by way of ExpectText, which also
// demands success. Two checks go below that path, one calling RampIndex and one
// ParseBitmapHeaders. Expected text is passed through Lines before it is compared.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// Equal channels make the weighted sum 100 times the level, so a grey's place in the ramp is level
// / 16: 128 gives 12800 / 1600 = 8, which is '/'.
Rgb Grey(std::uint8_t level) { return {level, level, level}; }

void ExpectText(const Bytes& file, const std::string& expected) {
    const Rendered rendered = RenderFromMemory(file);
    EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(rendered.text, Lines(expected));
}

// The weights are 30, 59 and 11 for red, green and blue, and each step of the ramp spans 1600.
// Pure red gives 255 * 30 = 7650, and 7650 / 1600 = 4 picks 'X'. The pairs such as 15 and 16, or
// 239 and 240, sit on either side of a step, so a rounding change shows up at once.
TEST(Brightness, WorkedColours) {
    const struct { Rgb colour; char expected; } cases[] = {
        {kBlack, '#'},        {kWhite, ' '},       {{255, 0, 0}, 'X'},   {{0, 255, 0}, ';'},
        {{0, 0, 255}, 'M'},   {Grey(128), '/'},    {Grey(15), '#'},      {Grey(16), 'M'},
        {Grey(31), 'M'},      {Grey(32), '@'},     {Grey(239), '.'},     {Grey(240), ' '},
        {{13, 20, 0}, '#'},   {{14, 20, 0}, 'M'},  // weighted sums 1570 and 1600
        {{255, 255, 118}, '.'}, {{255, 255, 119}, ' '},  // 23993 and 24004
    };
    for (auto c : cases) {
        ExpectText(Picture24({{c.colour}}), std::string(1, c.expected) + "\n");
    }
}

TEST(Brightness, MultiplyShiftEqualsDivisionBy1600ForEverySum) {
    // 25500 is 255 * 100, the sum for white, so the loop covers the whole range a pixel can
    // produce. The highest index is 25500 / 1600 = 15, the last of the sixteen characters.
    for (std::uint32_t sum = 0; sum <= 25500; ++sum) {
        ASSERT_EQ(RampIndex(sum), sum / 1600) << "sum " << sum;
    }
}

TEST(Render24, EverySixteenthGreyStepsThroughTheRamp) {
    std::vector<Rgb> row;
    for (int step = 0; step < 16; ++step) {
        // The added 8 puts each level in the middle of its step: 16 * step + 8 divided by 16 is
        // step, so each character must appear once, in order.
        row.push_back(Grey(static_cast<std::uint8_t>(step * 16 + 8)));
    }
    ExpectText(Picture24({row}), "#M@HX$%+/;:=-,. \n");
}

TEST(Render24, TopRowComesFirstInBothStorageOrders) {
    // White above black makes a vertical flip visible, which two equal rows would hide.
    const std::vector<std::vector<Rgb>> rows = {{kWhite, kWhite}, {kBlack, kBlack}};
    ExpectText(Picture24(rows), "  \n##\n");
    ExpectText(Picture24(rows, /*topDown=*/true), "  \n##\n");
}

TEST(Render24, GradientAndRowOrderOfATallerPicture) {
    const std::vector<std::vector<Rgb>> rows = {
        {kBlack, Grey(85), Grey(170), kWhite},
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, Grey(128)},
        {kWhite, kWhite, kWhite, kBlack}};
    const std::string expected = "#$: \nX;M/\n   #\n";
    ExpectText(Picture24(rows), expected);
    ExpectText(Picture24(rows, true), expected);
}

TEST(Render24, RowPaddingIsNeverDrawn) {
    // Widths 1 to 4 leave 1, 2, 3 and 0 bytes of padding; 5 to 7 repeat the first three with
    // longer rows.
    for (std::int32_t width = 1; width <= 7; ++width) {
        // Padding filled with black: drawn, it would show as '#'.
        BmpLayout layout;
        layout.width = width;
        layout.height = 2;
        // Rows are rounded up to a multiple of four bytes: width 3 needs 9 bytes and takes 12.
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        layout.pixels.assign(stride * 2, 0);
        for (std::size_t row = 0; row < 2; ++row) {
            std::fill_n(layout.pixels.begin() + static_cast<std::ptrdiff_t>(row * stride), width * 3, 0xFF);
        }
        const std::string line = std::string(static_cast<std::size_t>(width), ' ') + "\n";
        ExpectText(WriteBmp(layout), line + line);
    }
}

TEST(Render8, RowPaddingIsNeverDrawn) {
    // Index 0 is black and fills the padding; the pixels are index 1, white.
    for (std::int32_t width = 1; width <= 9; ++width) {
        const std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 1);
        const std::string line = std::string(static_cast<std::size_t>(width), ' ') + "\n";
        ExpectText(Picture8({kBlack, kWhite}, {row, row, row}), line + line + line);
    }
}

TEST(Render24, LastRowNeedsNoPadding) {
    BmpLayout layout;
    layout.width = 1;
    layout.height = 2;
    // Rows are stored bottom first, so the white pixel is the lower line and the black one the
    // upper. The first four bytes are a whole row; the last three are just enough for the second.
    layout.pixels = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // second row without its padding byte
    ExpectText(WriteBmp(layout), "#\n \n");
}

TEST(Render24, RowsFollowAColourTableWhenOffBitsIsNotSet) {
    // A 24-bit picture may carry a table of biClrUsed entries; with
    // bfOffBits 0 its rows are found after it, not inside it.
    BmpLayout layout;
    layout.width = 4;
    layout.height = 2;
    // Black entries under white pixels: rows taken from inside the table would bring '#' into the
    // text.
    layout.palette = {kBlack, kBlack};
    layout.offBits = 0;
    layout.pixels = StoreRows24({std::vector<Rgb>(4, kWhite), std::vector<Rgb>(4, kWhite)});
    ExpectText(WriteBmp(layout), "    \n    \n");
}

TEST(Render8, DrawsThroughThePalette) {
    std::vector<Rgb> palette = GreyPalette(256);
    // Index 0 is white and index 7 red, so a renderer that took the index itself for a grey level
    // would draw '#' for both.
    palette[0] = kWhite;
    palette[7] = {255, 0, 0};
    ExpectText(Picture8(palette, {{0, 0, 0}, {0, 7, 255}}), "   \n X \n");
}

TEST(Render8, PixelsComeFromAfterTheColourTable) {
    // A table of all-white entries whose bytes, read as pixels, would be 0xFF.
    std::vector<Rgb> palette(256, kWhite);
    palette[0] = kBlack;
    ExpectText(Picture8(palette, {{0, 0}}), "##\n");
}

TEST(Render8, IndexesPastAShortTableDrawBlack) {
    const std::vector<Rgb> palette = {kWhite, kWhite};
    ExpectText(Picture8(palette, {{0, 1, 2, 255}}), "  ##\n");
}

// Both parses must share the same headers: the first fills entry 5 with white, and the second,
// whose table has one entry, has to leave it black. Fresh headers for the second parse would make
// the check pass without proving anything.
TEST(Render8, NoColourOfAnEarlierLoadSurvives) {
    // One record parsed twice, as a reused state would be.
    BitmapHeaders headers;
    const Bytes full = Picture8(std::vector<Rgb>(256, kWhite), {{5}});
    const Bytes shortTable = Picture8({kWhite}, {{5}});
    ASSERT_EQ(ParseBitmapHeaders(full, full.size(), headers), Result::kLoaded);
    ASSERT_EQ(ParseBitmapHeaders(shortTable, shortTable.size(), headers), Result::kLoaded);
    EXPECT_EQ(headers.palette.palPalEntry[5].peRed, 0);
    EXPECT_EQ(RenderFromMemory(shortTable).text, Lines("#\n"));
}

TEST(Render8, Os2CoreHeaderWithThreeByteEntries) {
    BmpLayout layout;
    layout.infoSize = 12;
    layout.bitCount = 8;
    layout.width = 3;
    layout.palette = GreyPalette(256);
    // The fourth byte is padding, since three 8-bit pixels are rounded up to a four-byte row.
    layout.pixels = {0, 128, 255, 0};
    ExpectText(WriteBmp(layout), "#/ \n");
}

TEST(Render8, EveryHeaderSizeDrawsTheSamePicture) {
    for (std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        BmpLayout layout;
        layout.infoSize = size;
        layout.bitCount = 8;
        layout.width = 3;
        layout.height = 2;
        layout.palette = GreyPalette(256);
        // Level 40 falls in step 40 / 16 = 2, hence the '@'. The two rows differ, so a wrong row
        // order shows as well as a misplaced table.
        layout.pixels = StoreRows8({{0, 128, 255}, {255, 40, 0}});
        const Rendered rendered = RenderFromMemory(WriteBmp(layout));
        EXPECT_EQ(rendered.text, Lines("#/ \n @#\n")) << "header " << size;
    }
}

// A width of zero or less gives one empty line per row, counted by the height without its sign,
// and a height of zero gives no text. Depths such as 16 and 1, refused below when there are
// pixels, succeed here, so the check for an empty picture has to come before the check of the
// kind.
TEST(RenderWithoutPixels, GivesEmptyLinesWhateverTheDepth) {
    const struct { std::int32_t width, height; std::uint16_t bits; std::uint32_t compression; std::string expected; } cases[] = {
        {0, 3, 24, 0, "\n\n\n"},  {0, 3, 16, 0, "\n\n\n"}, {-4, 2, 1, 0, "\n\n"},
        {0, -3, 32, 3, "\n\n\n"}, {5, 0, 24, 0, ""},       {5, 0, 4, 2, ""},
    };
    for (const auto& c : cases) {
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.bits;
        layout.compression = c.compression;
        const Rendered rendered = RenderFromMemory(WriteBmp(layout));
        EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN) << c.width << "x" << c.height << " at " << c.bits;
        EXPECT_EQ(rendered.text, Lines(c.expected)) << c.width << "x" << c.height << " at " << c.bits;
    }
}

TEST(RenderRefusal, KindsThatAreNotDrawnGive234AndNoText) {
    const struct { std::uint16_t bits; std::uint32_t compression; } cases[] = {
        {0, 0}, {1, 0}, {4, 0}, {16, 0}, {32, 0}, {16, 3}, {32, 3},
        {8, 2}, {8, 3}, {24, 1}, {24, 3}, {24, 4}, {8, 4}, {4, 2},
    };
    for (auto c : cases) {
        BmpLayout layout;
        layout.bitCount = c.bits;
        layout.compression = c.compression;
        layout.width = 2;
        layout.height = 2;
        // 64 bytes are more than two rows of two pixels need even at 32 bits (16 bytes), so the
        // refusal comes from the kind and not from missing pixels.
        layout.pixels.resize(64);
        const Rendered rendered = RenderFromMemory(WriteBmp(layout));
        EXPECT_EQ(rendered.result, HOLVANE_NOT_DRAWN) << c.bits << " bits, compression " << c.compression;
        EXPECT_EQ(rendered.text, "");
    }
}

TEST(RenderRefusal, RowsThatRunPastTheFileAreMalformed) {
    const Bytes good24 = Picture24({{kWhite, kWhite}, {kBlack, kBlack}});
    const Bytes good8 = Picture8(GreyPalette(256), {{1, 2, 3}, {4, 5, 6}});
    for (const Bytes& good : {good24, good8}) {
        // The whole file must draw first; otherwise a fault elsewhere in it could explain the
        // refusal below.
        ASSERT_EQ(RenderFromMemory(good).result, HOLVANE_TEXT_WRITTEN);
        // The last row's padding is optional; one byte of pixels less is not.
        const std::size_t lastPixelByte = good.size() - (good == good24 ? 2 : 1) - 1;
        // Used as a length, the index of the last pixel byte leaves that byte out. The 24-bit
        // picture has 16 bytes of rows, 2 of them final padding, so 13 remain where 14 are needed.
        const Rendered rendered = RenderFromMemory(std::span(good).first(lastPixelByte));
        EXPECT_EQ(rendered.result, HOLVANE_BITMAP_MALFORMED);
    }
}

TEST(RenderRefusal, HugeDeclaredPicturesOfTinyFilesAreMalformed) {
    // A row takes 50331648 bytes, and all rows together about 844 million million, far past 32
    // bits. The size has to be computed in a wider type to be compared with the file's.
    BmpLayout layout;
    layout.width = 0xFFFFFF;
    layout.height = 0xFFFFFF;
    layout.pixels = {1, 2, 3};
    EXPECT_EQ(RenderFromMemory(WriteBmp(layout)).result, HOLVANE_BITMAP_MALFORMED);
}

TEST(RenderLongRows, RowsLongerThanOneSpanAndTheBuffer) {
    // Wider than the renderer's span and its 1 MiB buffer, so a row goes out
    // in pieces.
    const std::size_t width = (1 << 20) + 64 * 1024 + 3;
    std::vector<Rgb> row(width, kWhite);
    row[0] = kBlack;
    // Marks at the start, at column 65536 and at the end: a piece that is lost, repeated or
    // shifted moves a '#' or changes the length.
    row[64 * 1024] = kBlack;
    row[width - 1] = kBlack;
    std::string line(width, ' ');
    line[0] = line[64 * 1024] = line[width - 1] = '#';
    const Bytes file = Picture24({row, row});
    const std::string expected = Lines(line + "\n" + line + "\n");
    // The result is dropped on purpose. The file built above is itself over 6 MB, and its
    // allocation would otherwise count against the 1 MiB limit checked after drawing.
    TakeLargestAllocation();
    const Rendered rendered = RenderFromMemory(file);
    EXPECT_LE(TakeLargestAllocation(), std::size_t{1} << 20) << "a row longer than the window is read in pieces";
    EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of over 2 MB each.
    EXPECT_TRUE(rendered.text == expected) << "got " << rendered.text.size() << " bytes of text";
}

}  // namespace
}  // namespace holvane::testing
