// Every kind of BMP and scaled text, through the drawing library's public
// header: small pictures whose text is written out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "holvane/draw.h"
#include "support/allocation_failures.h"
#include "support/bmp_writer.h"
#include "support/byte_sources.h"

namespace holvane::testing {
namespace {

// Holds its own copy of the text, so a test has nothing to release.
struct Drawn {
    int result;
    std::string text;
};

// Sizes left at 0 are not set, which draws the picture at its own size. A report that is passed in
// must have its size field filled by the caller.
Drawn Draw(const Bytes& file, std::uint32_t flags, std::uint32_t width = 0, std::uint32_t height = 0,
           std::uint32_t maxWidth = 0, std::uint32_t maxHeight = 0, holvane_draw_report* report = nullptr) {
    holvane_draw_options options{};
    options.size = sizeof options;
    options.flags = flags;
    options.line_end = HOLVANE_LINE_END_LF;
    options.width = width;
    options.height = height;
    options.max_width = maxWidth;
    options.max_height = maxHeight;
    options.report = report;
    char* text = nullptr;
    size_t length = 0;
    const int result = holvane_draw_memory(file.data(), file.size(), &text, &length, &options);
    // The text is copied by length before it is freed, and a null pointer, as after a failed
    // drawing, becomes an empty string.
    Drawn drawn{result, text == nullptr ? std::string() : std::string(text, length)};
    holvane_free(text);
    return drawn;
}

constexpr std::uint32_t kAll = HOLVANE_DRAW_ALL_KINDS;
constexpr std::uint32_t kAllInverted = HOLVANE_DRAW_ALL_KINDS | HOLVANE_DRAW_INVERT;

// Rows are given top line first, one index per pixel. The width is taken from rows[0], so there
// must be at least one row and all should be equally long.
Bytes Packed(unsigned bits, std::vector<Rgb> palette, const std::vector<std::vector<std::uint8_t>>& rows,
             std::uint32_t infoSize = 40) {
    BmpLayout layout;
    layout.bitCount = static_cast<std::uint16_t>(bits);
    layout.infoSize = infoSize;
    layout.palette = std::move(palette);
    layout.width = static_cast<std::int32_t>(rows[0].size());
    layout.height = static_cast<std::int32_t>(rows.size());
    layout.pixels = StorePackedRows(bits, rows);
    return WriteBmp(layout);
}

// Each pixel is given as the whole number stored for it, with its channels placed by the masks. An
// empty mask list leaves the layout's masks empty.
Bytes Direct(unsigned bits, std::uint32_t compression, std::vector<std::uint32_t> masks,
             const std::vector<std::vector<std::uint32_t>>& rows, std::uint32_t infoSize = 40, bool topDown = false) {
    BmpLayout layout;
    layout.bitCount = static_cast<std::uint16_t>(bits);
    layout.compression = compression;
    layout.infoSize = infoSize;
    layout.masks = std::move(masks);
    layout.width = static_cast<std::int32_t>(rows[0].size());
    // A negative height marks a picture stored from the top row down. StoreValueRows gets the same
    // flag, so that header and row order agree.
    layout.height = static_cast<std::int32_t>(rows.size()) * (topDown ? -1 : 1);
    layout.pixels = StoreValueRows(bits, rows, topDown);
    return WriteBmp(layout);
}

// Takes the RLE4 codes as they stand, which lets a test write runs, skips and faulty streams that
// an encoder would not produce.
Bytes Rle4Data(std::int32_t width, std::int32_t height, Bytes data) {
    BmpLayout layout;
    layout.bitCount = 4;
    layout.compression = 2;
    layout.palette = GreyPalette(16);
    layout.width = width;
    layout.height = height;
    layout.pixels = std::move(data);
    return WriteBmp(layout);
}

Bytes Rle4(const std::vector<std::vector<std::uint8_t>>& rows) {
    return Rle4Data(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()), EncodeRle4(rows));
}

const std::vector<Rgb> kBlackWhite = {{0, 0, 0}, {255, 255, 255}};
// Grey 17 i, whose character is the ramp's i-th: "#M@HX$%+/;:=-,. ".
const std::vector<Rgb> kGreys = GreyPalette(16);

// The flags must include HOLVANE_DRAW_ALL_KINDS, because one of the tests removes it to see the
// drawing refused. The name becomes part of the test's name and selects an expected result there.
struct KindCase {
    std::string name;
    Bytes file;
    std::uint32_t flags;
    std::string text;  // top line first
};

std::vector<KindCase> KindCases() {
    // The last value has 16 of 31 in each channel, about 131 of 255. With 16 greys to a character
    // that is index 8, "/". Pure red, green and blue differ in brightness and so give "X", ";" and
    // "M".
    const std::vector<std::vector<std::uint32_t>> channels555 = {{0x7FFF, 0x0000, 0x7C00, 0x03E0, 0x001F, 16 << 10 | 16 << 5 | 16}};
    const std::vector<std::vector<std::uint32_t>> pixels565 = {{0xF800, 0x07E0, 0x001F, 0xFFFF}};
    // Blue, green, red, then a fourth byte that BI_RGB does not take as alpha.
    const std::vector<std::vector<std::uint32_t>> fourthByte = {{0x00000000, 0xFF000000, 0x00FFFFFF, 0x00800000}};
    // White and black at alpha 255, 128 and 0.
    const std::vector<std::vector<std::uint32_t>> alpha = {{0xFFFFFFFF, 0x80FFFFFF, 0x00FFFFFF, 0xFF000000, 0x80000000, 0x00000000}};
    // In the order red, green, blue, alpha. The masks apply to the little-endian number, so in the
    // file the bytes lie as blue, green, red, alpha.
    const std::vector<std::uint32_t> bgraMasks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // 10 bits a channel: 512 of 1023 is 128.
    const std::vector<std::vector<std::uint32_t>> tenBits = {{0u, 512u << 20 | 512u << 10 | 512u, 0x3FFFFFFFu, 1023u << 20}};
    // 4 bits a channel, alpha on top: 8 of 15 is 136.
    const std::vector<std::vector<std::uint32_t>> fourBits = {{0xF888, 0x0888, 0x8888, 0xFFFF}};
    // Black at alpha 128 over white leaves 127, "+". Inverted, the ground is black: white at alpha
    // 128 gives 128, which turns into 127, again "+". In the first RLE4 stream 5, 0x1E is five
    // pixels alternating 1 and 14, and 0, 3 announces three literal pixels 2, 3, 4. In the second,
    // a run of 9 is clipped to the width of 4, then 0, 2, 3, 0 skips three columns in the next row
    // up, and one white pixel follows.
    return {
        {"OneBit", Packed(1, kBlackWhite, {{1, 0, 1, 1, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1}}), kAll,
         " #  ###  \n######## \n"},
        {"OneBitOs2Core", Packed(1, kBlackWhite, {{0, 1, 0}}, 12), kAll, "# #\n"},
        {"TwoBits", Packed(2, GreyPalette(4), {{0, 1, 2, 3, 3, 2}}), kAll, "#$:  :\n"},
        {"FourBits", Packed(4, kGreys, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 7}}), kAll,
         "#M@HX$%+/;:=-,. +\n"},
        {"FourBitsInverted", Packed(4, kGreys, {{0, 15, 8}}), kAllInverted, " #+\n"},
        {"SixteenBitsRgbIs555", Direct(16, 0, {}, channels555), kAll, " #X;M/\n"},
        {"SixteenBitsMasks565", Direct(16, 3, {0xF800, 0x07E0, 0x001F}, pixels565), kAll, "X;M \n"},
        {"SixteenBitsMasksInAV5Header", Direct(16, 3, {0xF800, 0x07E0, 0x001F, 0}, pixels565, 124), kAll, "X;M \n"},
        {"SixteenBitsAlphaBitFieldsAfterA40ByteHeader", Direct(16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, fourBits), kAll,
         "/ - \n"},
        {"SixteenBitsAlphaBitFieldsInverted", Direct(16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, fourBits), kAllInverted,
         "+ =#\n"},
        {"ThirtyTwoBitsRgbFourthByteIsNotAlpha", Direct(32, 0, {}, fourthByte), kAll, "## @\n"},
        {"ThirtyTwoBitsAlphaOverWhite", Direct(32, 3, bgraMasks, alpha, 124), kAll, "   #+ \n"},
        {"ThirtyTwoBitsAlphaOverBlackWhenInverted", Direct(32, 3, bgraMasks, alpha, 124), kAllInverted, "#+    \n"},
        {"ThirtyTwoBitsAlphaInAV3Header", Direct(32, 3, bgraMasks, alpha, 56), kAll, "   #+ \n"},
        {"ThirtyTwoBitsNoAlphaInAV2Header", Direct(32, 3, bgraMasks, alpha, 52), kAll, "   ###\n"},
        {"ThirtyTwoBitsAlphaBitFields", Direct(32, 6, bgraMasks, alpha), kAll, "   #+ \n"},
        // Every alpha 0 is still transparent (as Pillow and ImageMagick read it).
        {"ThirtyTwoBitsAllAlphaZeroIsBlank", Direct(32, 3, bgraMasks, {{0x00000000, 0x00FF0000, 0x0000FF00}}, 124), kAll,
         "   \n"},
        {"ThirtyTwoBitsTenBitChannels", Direct(32, 3, {0x3FF00000, 0xFFC00, 0x3FF}, tenBits, 40, true), kAll, "#/ X\n"},
        {"Rle4RunsAlternateTwoIndexes", Rle4Data(8, 1, {5, 0x1E, 0, 3, 0x23, 0x40, 0, 0, 0, 1}), kAll, "M.M.M@HX\n"},
        {"Rle4ClipsAndSkips", Rle4Data(4, 2, {9, 0x0F, 0, 0, 0, 2, 3, 0, 1, 0xF0, 0, 1}), kAll,
         "    \n# # \n"},
        {"Rle4Encoded", Rle4({{1, 1, 1, 2, 3, 4, 5, 15, 15}, {9, 8, 7, 7, 7, 0, 1, 2, 3}}), kAll, "MMM@HX$  \n;/+++#M@H\n"},
    };
}

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, DrawAsWrittenByHand) {
    const KindCase& c = GetParam();
    const Drawn drawn = Draw(c.file, c.flags);
    EXPECT_EQ(drawn.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(drawn.text, c.text);
}

TEST_P(Kinds, AreNotDrawnUnlessEveryKindIsAsked) {
    const KindCase& c = GetParam();
    // Without the flag a picture of 2 bits a pixel is refused for its bit count, and the other
    // kinds as not drawn. Clearing kAll leaves the invert flag in place.
    const int expected = c.name == "TwoBits" ? HOLVANE_BAD_BIT_COUNT : HOLVANE_NOT_DRAWN;
    EXPECT_EQ(Draw(c.file, c.flags & ~kAll).result, expected);
}

// Draws once undisturbed to get the expected text, then repeats the drawing with the first
// allocation failing, then the second and so on. A drawing that makes n allocations goes through n
// failures before it succeeds.
TEST_P(Kinds, AnAllocationThatFailsGivesNoMemoryExactOrScaled) {
    const KindCase& c = GetParam();
    // The picture's own size first, then two requested sizes, which take the scaling path.
    const std::uint32_t sizes[][2] = {{0, 0}, {2, 1}, {13, 3}};
    for (const auto& size : sizes) {
        holvane_draw_options options{};
        options.size = sizeof options;
        options.flags = c.flags;
        options.line_end = HOLVANE_LINE_END_LF;
        options.width = size[0];
        options.height = size[1];
        char* text = nullptr;
        size_t length = 0;
        // The returned value is dropped: this call only clears the record, so that the next one
        // reports on this drawing alone.
        TakeLargestAllocation();
        ASSERT_EQ(holvane_draw_memory(c.file.data(), c.file.size(), &text, &length, &options), HOLVANE_TEXT_WRITTEN);
        const std::size_t largest = TakeLargestAllocation();
        const std::string whole(text, length);
        holvane_free(text);
        // Without this check the test could pass for nothing: if the library allocated elsewhere,
        // the loop would succeed at once with 0 allocations permitted.
        ASSERT_GT(largest, 0u) << "no allocation of the drawing reached this program's operator new";
        for (long permitted = 0;; ++permitted) {
            FailAllocationsAfter(permitted);
            const int result = holvane_draw_memory(c.file.data(), c.file.size(), &text, &length, &options);
            // Switched off before any assertion, because GoogleTest and std::string allocate as
            // well and would fail in the library's stead.
            FailAllocationsAfter(-1);
            if (result == HOLVANE_TEXT_WRITTEN) {
                EXPECT_EQ(std::string(text, length), whole) << size[0] << " x " << size[1];
                holvane_free(text);
                break;
            }
            ASSERT_EQ(result, HOLVANE_NO_MEMORY) << permitted << " allocations permitted, " << size[0] << " x " << size[1];
            // On the first failure text still holds the pointer freed above, so finding null here
            // shows that the library cleared its outputs itself.
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(length, 0u);
        }
    }
}

// The case names must be unique and made of letters and digits, as GoogleTest builds the test
// names from them.
INSTANTIATE_TEST_SUITE_P(AllKinds, Kinds, ::testing::ValuesIn(KindCases()), [](const auto& param) { return param.param.name; });

// Asking for every kind must not widen the drawing to these. One layout is carried through the
// later checks, so a field that isn't assigned again keeps its earlier value.
TEST(AllKinds, CompressedPicturesAndBitCountZeroStayNotDrawn) {
    for (std::uint32_t compression : {4u, 5u}) {
        BmpLayout layout;
        layout.compression = compression;
        layout.pixels = {0xFF, 0xD8, 0xFF, 0};
        EXPECT_EQ(Draw(WriteBmp(layout), kAll).result, HOLVANE_NOT_DRAWN) << compression;
    }
    BmpLayout layout;
    layout.bitCount = 0;
    layout.compression = 4;
    layout.pixels = {0xFF, 0xD8, 0xFF, 0};
    EXPECT_EQ(Draw(WriteBmp(layout), kAll).result, HOLVANE_NOT_DRAWN);
    // OS/2's compression 3 is not bit fields.
    EXPECT_EQ(Draw(Direct(16, 3, {}, {{0x7FFF}}, 64), kAll).result, HOLVANE_NOT_DRAWN);
    // The same 64-byte header with compression 0 is drawn, which shows that the refusal above is
    // due to the compression and not to the header's size.
    EXPECT_EQ(Draw(Direct(16, 0, {}, {{0x7FFF}}, 64), kAll).text, " \n");
    // Bit fields belong to 16 and 32 bits only.
    layout.bitCount = 24;
    layout.compression = 3;
    layout.masks = {0xFF0000, 0xFF00, 0xFF};
    layout.pixels = {0, 0, 0, 0};
    EXPECT_EQ(Draw(WriteBmp(layout), kAll).result, HOLVANE_NOT_DRAWN);
}

TEST(AllKinds, MalformedPackedAndMaskedPicturesAreRefused) {
    // 40 pixels of 1 bit take 5 bytes, padded to 8. Cutting 4 bytes off the file thus removes the
    // 3 of padding and one that holds pixels.
    Bytes packed = Packed(1, kBlackWhite, std::vector<std::vector<std::uint8_t>>(3, std::vector<std::uint8_t>(40, 1)));
    packed.resize(packed.size() - 4);  // the last row's padding and last byte
    EXPECT_EQ(Draw(packed, kAll).result, HOLVANE_BITMAP_MALFORMED);
    // A 40-byte header whose masks the file ends before.
    Bytes masked = Direct(16, 3, {0xF800, 0x07E0, 0x001F}, {{0}});
    // Keeps the 14-byte file header, the 40-byte info header and 6 of the 12 bytes that three
    // masks need.
    masked.resize(14 + 40 + 6);
    EXPECT_EQ(Draw(masked, kAll).result, HOLVANE_BITMAP_MALFORMED);
    // The first run fills the only row, 0, 0 moves past it, and the second run then has no row to
    // go to.
    Bytes rle4 = Rle4Data(2, 1, {2, 0x11, 0, 0, 2, 0x11});  // pixels past the last row
    EXPECT_EQ(Draw(rle4, kAll).result, HOLVANE_BITMAP_MALFORMED);
}

// ---- Scaling.

// 4 x 2: the left half black and white (a mean of 127), the right half white.
Bytes HalfGrey() {
    // Each half is 2 x 2 pixels. On the left two are black and two white: 510 / 4 is 127, index 7
    // of the ramp, "+".
    const Rgb b{0, 0, 0}, w{255, 255, 255};
    return Picture24({{b, w, w, w}, {w, b, w, w}});
}

// A 0 in any of the four sizes means that it is not set.
struct ScaleCase {
    std::string name;
    Bytes file;
    std::uint32_t width, height, maxWidth, maxHeight;
    std::string text;
};

// In the expected texts, character i of w covers the columns from i * W / w, rounded down, up to
// where the next one starts, and at least one column. So 5 columns in 4 characters are split as 0,
// 1, 2 and 3-4. Rows are shared out in the same way.
std::vector<ScaleCase> ScaleCases() {
    const Rgb k{0, 0, 0}, w{255, 255, 255}, g{128, 128, 128};
    // 3 x 3 with a black centre: no ratio of 2 divides it.
    const Bytes dot = Picture24({{w, w, w}, {w, k, w}, {w, w, w}});
    // Columns 0..4 of 5: the 2 characters cover 0-1 and 2-4.
    const Bytes ramp5 = Picture24({{k, k, w, w, g}});
    // Black and white by palette index, two columns each, so the single character has the mean
    // 127.
    Bytes indexed = Picture8(kGreys, {{0, 0, 15, 15}, {0, 0, 15, 15}});
    // In the 2 x 2 text of the dot, the last character covers four pixels, one of them black: 765
    // / 4 is 191, index 11, "=". Characters count as twice as high as wide, so 4 x 2 pixels at
    // width 2 become one line, and at height 1 become four characters. At height 1 the dot gets
    // two characters, the second with one black pixel in six: 212, index 13, ",".
    return {
        {"HalvedBothWays", HalfGrey(), 2, 1, 0, 0, "+ \n"},
        {"WidthOnlyGivesHalfTheAspect", HalfGrey(), 2, 0, 0, 0, "+ \n"},
        {"HeightOnlyGivesTwiceTheAspect", HalfGrey(), 0, 1, 0, 0, "++  \n"},
        {"UpTwiceRepeatsPixels", dot, 6, 6, 0, 0,
         "      \n      \n  ##  \n  ##  \n      \n      \n"},
        {"DownByARatioThatDoesNotDivide", dot, 2, 2, 0, 0, "  \n =\n"},
        {"FiveColumnsIntoTwo", ramp5, 2, 1, 0, 0, "#,\n"},
        {"FiveColumnsIntoFour", ramp5, 4, 1, 0, 0, "## =\n"},
        {"FiveColumnsIntoSeven", ramp5, 7, 1, 0, 0, "###   /\n"},
        {"IndexedPictures", indexed, 1, 1, 0, 0, "+\n"},
        {"MaxWidthBoundsTheOwnSize", HalfGrey(), 0, 0, 2, 0, "+ \n"},
        {"MaxWidthLeavesASmallPicture", HalfGrey(), 0, 0, 80, 0, "#   \n #  \n"},
        {"MaxHeightThenWidthFromIt", dot, 0, 0, 0, 1, " ,\n"},
    };
}

class Scaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scaling, MeanOfEachCharactersPixels) {
    const ScaleCase& c = GetParam();
    holvane_draw_report report{};
    report.size = sizeof report;
    // No flags are needed, since these 24-bit and 8-bit pictures are drawn without asking for
    // every kind.
    const Drawn drawn = Draw(c.file, 0, c.width, c.height, c.maxWidth, c.maxHeight, &report);
    EXPECT_EQ(drawn.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(drawn.text, c.text);
    // The report must agree with the text itself: its height with the number of line feeds, its
    // width with the characters before the first one.
    EXPECT_EQ(report.text_height, static_cast<std::uint32_t>(std::count(c.text.begin(), c.text.end(), '\n')));
    EXPECT_EQ(report.text_width, c.text.find('\n'));
}

INSTANTIATE_TEST_SUITE_P(Text, Scaling, ::testing::ValuesIn(ScaleCases()), [](const auto& param) { return param.param.name; });

TEST(Scaling, RleAndInvertAndBlankPixels) {
    // 4 x 2 RLE8: a black run of 2 on the bottom row; the rest never drawn,
    // and so the background: white, or black inverted. Halved: the mean of
    // 0 0 255 255 is 127; inverted, of 0 0 0 0.
    BmpLayout layout;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.width = 4;
    layout.height = 2;
    layout.palette = kGreys;
    // A run of two pixels of index 0, then the end of the picture, which leaves six pixels
    // undrawn.
    layout.pixels = {2, 0, 0, 1};
    const Bytes rle8 = WriteBmp(layout);
    EXPECT_EQ(Draw(rle8, 0, 2, 1).text, "+ \n");
    EXPECT_EQ(Draw(rle8, HOLVANE_DRAW_INVERT, 2, 1).text, "  \n");
    EXPECT_EQ(Draw(rle8, HOLVANE_DRAW_INVERT, 0, 0).text, "    \n    \n");
    // The same picture in RLE4, where one byte holds two indexes; this kind needs kAll.
    EXPECT_EQ(Draw(Rle4Data(4, 2, {2, 0x00, 0, 1}), kAll, 2, 1).text, "+ \n");
}

TEST(Scaling, TheOwnSizeGivesTheExactText) {
    const std::vector<Bytes> files = {HalfGrey(), Rle4({{1, 1, 1, 2, 3, 4, 5, 15, 15}, {9, 8, 7, 7, 7, 0, 1, 2, 3}}),
                                      Packed(1, kBlackWhite, {{1, 0, 1, 1, 0, 0, 0, 1, 1}})};
    for (const Bytes& file : files) {
        const Drawn exact = Draw(file, kAll);
        ASSERT_EQ(exact.result, HOLVANE_TEXT_WRITTEN);
        // The picture's size is read back from its exact text and then requested outright, so the
        // scaled drawing must match the exact one character for character.
        const auto width = static_cast<std::uint32_t>(exact.text.find('\n'));
        const auto height = static_cast<std::uint32_t>(std::count(exact.text.begin(), exact.text.end(), '\n'));
        EXPECT_EQ(Draw(file, kAll, width, height).text, exact.text);
    }
}

TEST(Scaling, MemoryIsOneRowOfSumsNotThePicture) {
    // 3000 x 2000 drawn at 30 x 10: nothing the size of the picture or its text.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(2000, std::vector<Rgb>(3000, Rgb{200, 100, 50})));
    // Clears the record after the file is built, as the picture's own 18,000,000 bytes would
    // otherwise count as the largest allocation.
    TakeLargestAllocation();
    const Drawn drawn = Draw(file, 0, 30, 10);
    const std::size_t largest = TakeLargestAllocation();
    EXPECT_EQ(drawn.result, HOLVANE_TEXT_WRITTEN);
    // Ten lines of 30 characters and a line feed each, 310 bytes.
    EXPECT_EQ(drawn.text.size(), 31u * 10);
    // 262,144 bytes leave ample room for a row of 9,000 bytes and its sums, but not for the pixels
    // or for a text of 3001 * 2000 bytes at full size.
    EXPECT_LE(largest, std::size_t{256} << 10);
}

}  // namespace
}  // namespace holvane::testing
