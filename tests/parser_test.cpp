// What loading a bitmap puts into the conversion state, and which files it
// refuses, in which order.
#include <gtest/gtest.h>

#include "convert/bitmap_loader.h"
#include "support/conversion.h"
#include "support/bmp_writer.h"

namespace holvane::testing {
namespace {

// A wrong status is recorded as a failure but does not stop the test, so the checks on the
// returned headers still run.
BitmapHeaders Load(const Bytes& file, LoadStatus expected = Result::kLoaded) {
    BitmapHeaders headers;
    EXPECT_EQ(LoadHeaders(file, headers), expected);
    return headers;
}

// Three bytes a pixel, rounded up to a multiple of 4: width 5 is 15 bytes and a stride of 16,
// while width 4 is 12 and needs no padding.
TEST(LoadedState, RowStrideOf24BitRowsIsPaddedToFourBytes) {
    const std::pair<std::int32_t, std::int32_t> widthAndStride[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}};
    for (auto [width, stride] : widthAndStride) {
        BmpLayout layout;
        layout.width = width;
        layout.pixels.resize(static_cast<std::size_t>(stride));
        const BitmapHeaders state = Load(WriteBmp(layout));
        EXPECT_EQ(state.rowStride, stride) << "width " << width;
        EXPECT_EQ(state.palette.palNumEntries, 0);
        // 14 bytes of file header and 40 of info header, with no colour table between them and the
        // pixels.
        EXPECT_EQ(state.pixelRows, 54u);
    }
}

// Bits are rounded up to bytes and bytes to a multiple of 4. 33 pixels of 1 bit take 5 bytes and
// so a stride of 8; 9 pixels of 4 bits are 36 bits, also 5 bytes, also 8.
TEST(LoadedState, RowStrideOfSmallDepthsRoundsPartialBytesUp) {
    const struct { std::uint16_t bits; std::int32_t width, stride; } cases[] = {
        {1, 1, 4}, {1, 33, 8}, {4, 9, 8}, {8, 5, 8}, {16, 3, 8}, {32, 3, 12}};
    for (auto c : cases) {
        BmpLayout layout;
        layout.bitCount = c.bits;
        layout.width = c.width;
        EXPECT_EQ(Load(WriteBmp(layout)).rowStride, c.stride) << c.bits << " bits, width " << c.width;
    }
}

TEST(LoadedState, ColourTableEntriesAreReorderedToRedGreenBlue) {
    BmpLayout layout;
    layout.bitCount = 8;
    layout.palette = GreyPalette(256);
    layout.palette[0] = {0x30, 0x20, 0x10};  // stored as 0x10 0x20 0x30 0x00
    layout.pixels = {0, 0, 0, 0};
    Bytes file = WriteBmp(layout);
    // Makes sure the writer stored blue first; otherwise the order checked below would prove
    // nothing about the loader.
    ASSERT_EQ(file[54], 0x10);
    // The fourth byte of entry 0, at 54 + 3. It is carried over into peFlags unchanged.
    file[57] = 0x7F;  // the reserved byte
    const BitmapHeaders state = Load(file);
    EXPECT_EQ(state.palette.palNumEntries, 256);
    EXPECT_EQ(state.palette.palVersion, 0x300);
    const PALETTEENTRY& entry = state.palette.palPalEntry[0];
    EXPECT_EQ(entry.peRed, 0x30);
    EXPECT_EQ(entry.peGreen, 0x20);
    EXPECT_EQ(entry.peBlue, 0x10);
    EXPECT_EQ(entry.peFlags, 0x7F);
    EXPECT_EQ(state.pixelRows, 54u + 1024u);
}

TEST(LoadedState, EntryCountFollowsDepthAndClrUsed) {
    // Without a stated count the number of stored entries decides. A stated 0, or a count above
    // what the depth can index, such as 300 for 8 bits or 17 for 4 bits, gives 256 or 16. The
    // 24-bit case has no table whatever the count says.
    const struct { std::uint16_t bits; std::size_t stored; std::optional<std::uint32_t> clrUsed; int expected; } cases[] = {
        {1, 2, {}, 2},    {4, 16, {}, 16},   {8, 256, {}, 256},   {8, 252, {}, 252},  // the common short tables
        {8, 256, 0u, 256}, {8, 256, 300u, 256}, {4, 16, 17u, 16},   // out of range: the depth's full table
        {16, 0, {}, 0},   {32, 0, {}, 0},    {24, 0, 5u, 0},
    };
    for (auto c : cases) {
        BmpLayout layout;
        layout.bitCount = c.bits;
        layout.palette = GreyPalette(c.stored);
        layout.clrUsed = c.clrUsed;
        layout.pixels.resize(8);
        const BitmapHeaders state = Load(WriteBmp(layout));
        EXPECT_EQ(state.palette.palNumEntries, c.expected) << c.bits << " bits, " << c.stored << " stored";
        EXPECT_EQ(state.pixelRows, 54 + c.stored * 4);
    }
}

TEST(LoadedState, ColourTableStopsWherePixelRowsBegin) {
    // biClrUsed says 256 but bfOffBits leaves room for 10 entries only.
    BmpLayout layout;
    layout.bitCount = 8;
    layout.palette = GreyPalette(10);
    // Following this count past the tenth entry would take the pixel bytes for colours. Ten
    // entries of 4 bytes end at 54 + 40, where the pixels begin.
    layout.clrUsed = 256;
    layout.pixels = {9, 0, 0, 0};
    const BitmapHeaders state = Load(WriteBmp(layout));
    EXPECT_EQ(state.palette.palNumEntries, 10);
    EXPECT_EQ(state.pixelRows, 54u + 40u);
    EXPECT_EQ(state.palette.palPalEntry[10].peRed, 0) << "entries past the table stay black";
}

TEST(LoadedState, OffBitsIsHonouredWhenInsideTheFileAndIgnoredOtherwise) {
    // An offset of 0 or 20 lies inside the headers and 1 << 30 lies past the end of the file; for
    // these the pixels are taken to start right after the headers, at 54.
    const struct { std::uint32_t offBits; std::size_t pixelRows; } cases[] = {
        {54, 54}, {100, 100}, {0, 54}, {20, 54}, {1u << 30, 54}};
    for (auto c : cases) {
        BmpLayout layout;
        layout.pixels.resize(200);
        Bytes file = WriteBmp(layout);
        // Byte 10 is where bfOffBits is stored. It is changed after writing so that the rest of
        // the file stays valid.
        Put32(file, 10, c.offBits);
        EXPECT_EQ(Load(file).pixelRows, c.pixelRows) << "bfOffBits " << c.offBits;
    }
}

TEST(LoadedState, InfoHeaderSizesOfWindowsAndOs2) {
    // The 12-byte OS/2 header comes with colours of 3 bytes and the others with 4. Its 256 entries
    // take 768 bytes, so the pixels start at 14 + 12 + 768 = 794, against 1078 for the 40-byte
    // header.
    const struct { std::uint32_t size; std::size_t tableEntrySize; } cases[] = {
        {12, 3}, {16, 4}, {40, 4}, {52, 4}, {56, 4}, {64, 4}, {108, 4}, {124, 4}};
    for (auto c : cases) {
        BmpLayout layout;
        layout.infoSize = c.size;
        layout.bitCount = 8;
        layout.width = 3;
        layout.height = 2;
        layout.palette = GreyPalette(256);
        // Checking the last entry shows a wrong entry size at its clearest, as the error adds up
        // over 255 entries.
        layout.palette[255] = {1, 2, 3};
        layout.pixels.resize(8);
        const BitmapHeaders state = Load(WriteBmp(layout));
        EXPECT_EQ(state.infoHeader.biWidth, 3) << "header " << c.size;
        EXPECT_EQ(state.infoHeader.biHeight, 2) << "header " << c.size;
        EXPECT_EQ(state.infoHeader.biBitCount, 8) << "header " << c.size;
        EXPECT_EQ(state.pixelRows, 14 + c.size + 256 * c.tableEntrySize) << "header " << c.size;
        EXPECT_EQ(state.palette.palPalEntry[255].peBlue, 3) << "header " << c.size;
    }
}

TEST(LoadedState, Os2CoreDimensionsAreUnsigned) {
    BmpLayout layout;
    layout.infoSize = 12;
    // More than a signed 16-bit number holds: read as one, 40000 would become -25536.
    layout.width = 40000;
    layout.height = 1;
    layout.pixels.resize(120000);
    const BitmapHeaders state = Load(WriteBmp(layout));
    EXPECT_EQ(state.infoHeader.biWidth, 40000);
    // The 12-byte header has no compression field, so the loader has to supply the 0.
    EXPECT_EQ(state.infoHeader.biCompression, 0u);
}

TEST(LoadedState, FileHeaderAndInfoHeaderAreKeptAsStored) {
    BmpLayout layout;
    layout.width = 2;
    layout.height = -3;
    layout.pixels.resize(24);
    Bytes file = WriteBmp(layout);
    // Offset 6 is bfReserved1 and offset 50 is biClrImportant, two fields that a loader could
    // easily drop.
    Put16(file, 6, 0xABCD);
    Put32(file, 50, 77);
    const BitmapHeaders state = Load(file);
    EXPECT_EQ(state.fileHeader.bfType, 0x4D42);
    EXPECT_EQ(state.fileHeader.bfSize, file.size());
    EXPECT_EQ(state.fileHeader.bfReserved1, 0xABCD);
    EXPECT_EQ(state.fileHeader.bfOffBits, 54u);
    EXPECT_EQ(state.infoHeader.biSize, 40u);
    // The sign is kept, since it says that the rows are stored top-down.
    EXPECT_EQ(state.infoHeader.biHeight, -3);
    EXPECT_EQ(state.infoHeader.biClrImportant, 77u);
}

struct Refusal {
    std::string name;
    Bytes file;
    LoadStatus expected;
};

// The file is taken by value, so the caller's good file stays as it is and calls can be nested to
// break two fields at once.
Bytes Changed(Bytes file, std::size_t at, std::uint32_t value, int width = 4) {
    if (width == 2) {
        Put16(file, at, static_cast<std::uint16_t>(value));
    } else {
        Put32(file, at, value);
    }
    return file;
}

// Each case damages a valid 2 x 2 picture of 70 bytes. Offsets are 0 for the signature, 14 for the
// header's size, 18 and 22 for width and height, and 28 for the bit count. Size 124 is a valid
// header size, but 14 + 124 is past the end of this file.
std::vector<Refusal> Refusals() {
    BmpLayout valid;
    valid.width = 2;
    valid.height = 2;
    valid.pixels.resize(16);
    const Bytes good = WriteBmp(valid);
    // Ten bytes with the right signature are malformed rather than not a BMP. The most negative
    // height has no positive counterpart in 32 bits, so it must be refused before its sign is
    // changed.
    std::vector<Refusal> cases = {
        {"Empty", {}, Result::kNotBmp},
        {"OnlyB", {'B'}, Result::kNotBmp},
        {"OneOtherByte", {'X'}, Result::kNotBmp},
        {"SignatureMB", Changed(good, 0, 0x424D, 2), Result::kNotBmp},
        {"SignatureBA", Changed(good, 0, 0x4142, 2), Result::kNotBmp},
        {"ShorterThanFileHeader", Bytes(good.begin(), good.begin() + 10), Result::kMalformed},
        {"ShorterThanInfoHeader", Bytes(good.begin(), good.begin() + 40), Result::kMalformed},
        {"InfoSize0", Changed(good, 14, 0), Result::kMalformed},
        {"InfoSize11", Changed(good, 14, 11), Result::kMalformed},
        {"InfoSize65", Changed(good, 14, 65), Result::kMalformed},
        {"InfoSize100", Changed(good, 14, 100), Result::kMalformed},
        {"InfoSizePastFile", Changed(good, 14, 124), Result::kMalformed},
        {"WidthAtLimitPlusOne", Changed(good, 18, 0x1000000), Result::kMalformed},
        {"HeightAtLimitPlusOne", Changed(good, 22, 0x1000000), Result::kMalformed},
        {"HeightAtMinusLimitMinusOne", Changed(good, 22, static_cast<std::uint32_t>(-0x1000000)), Result::kMalformed},
        {"HeightMostNegative", Changed(good, 22, 0x80000000u), Result::kMalformed},
        {"BitCount2", Changed(good, 28, 2, 2), Result::kUnsupportedBitCount},
        {"BitCount3", Changed(good, 28, 3, 2), Result::kUnsupportedBitCount},
        {"BitCount12", Changed(good, 28, 12, 2), Result::kUnsupportedBitCount},
        {"BitCount64", Changed(good, 28, 64, 2), Result::kUnsupportedBitCount},
        // The first failure wins: signature before header, header before bit count.
        {"NotBmpAndBadBitCount", Changed(Changed(good, 28, 3, 2), 0, 0, 2), Result::kNotBmp},
        {"BadHeaderAndBadBitCount", Changed(Changed(good, 28, 3, 2), 14, 99), Result::kMalformed},
        {"TooWideAndBadBitCount", Changed(Changed(good, 28, 3, 2), 18, 0x7FFFFFFF), Result::kMalformed},
    };
    return cases;
}

// GoogleTest finds this by the type of its argument and prints the name instead of the bytes of
// the whole file.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedFile : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedFile, GivesItsStatus) {
    BitmapHeaders headers;
    EXPECT_EQ(LoadHeaders(GetParam().file, headers), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Loader, RefusedFile, ::testing::ValuesIn(Refusals()),
                         [](const auto& param) { return param.param.name; });

// The largest sizes accepted, one below the refused 0x1000000, with the height negative to cover
// that side too. Loading succeeds although no such number of pixels is in the file, so the headers
// are judged without looking for the rows.
TEST(LoadedState, DimensionsAtTheLimitAreAccepted) {
    BmpLayout layout;
    layout.width = 0xFFFFFF;
    layout.height = -0xFFFFFF;
    BitmapHeaders state;
    EXPECT_EQ(LoadHeaders(WriteBmp(layout), state), Result::kLoaded);
    // 16777215 * 3 is 50331645, and 3 bytes of padding make it 50331648, a multiple of 4 that
    // still fits in 32 bits.
    EXPECT_EQ(state.rowStride, 0xFFFFFF * 3 + 3);
}

}  // namespace
}  // namespace holvane::testing
