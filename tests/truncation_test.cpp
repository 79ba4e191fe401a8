// Every prefix of a few good files, and every fault a source can show at
// every offset: a truncated or shrunken bitmap is malformed (2), a read
// error is 1, and neither draws anything; the few prefixes that still hold
// every pixel byte (they lack only the last padding or the end-of-bitmap)
// draw the whole picture; window and read sizes change nothing.
#include <gtest/gtest.h>

#include "holvane/bmp2txt.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

struct GoodFile {
    std::string name;
    Bytes file;
};

std::vector<GoodFile> GoodFiles() {
    // Rows of five palette indexes, shared by the Pal8, Rle8 and Os2Core files. No index goes past
    // 3, because the RLE8 palette has just four colours.
    const std::vector<std::vector<std::uint8_t>> indexes = {{0, 1, 2, 3, 3}, {3, 3, 3, 2, 1}, {1, 0, 1, 0, 2}};
    const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}};
    std::vector<GoodFile> files;
    files.push_back({"Pal8", Picture8(GreyPalette(256), indexes)});
    files.push_back({"Rle8", PictureRle8(palette, indexes)});
    files.push_back({"Rgb24", Picture24({{{0, 0, 0}, {90, 90, 90}, {255, 255, 255}}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}})});
    BmpLayout core;
    core.infoSize = 12;
    core.bitCount = 8;
    // Width and height are set by hand here and must agree with indexes: five columns, three rows.
    // In an 8-bit BMP such a row is stored in 8 bytes, 3 of them padding.
    core.width = 5;
    core.height = 3;
    core.palette = GreyPalette(256);
    core.pixels = StoreRows8(indexes);
    files.push_back({"Os2Core", WriteBmp(core)});
    BmpLayout v5;
    v5.infoSize = 124;
    v5.width = 3;
    // A negative height marks a top-down BMP, so the rows are stored first to last; the true
    // passed to StoreRows24 has to go with it.
    v5.height = -2;
    v5.pixels = StoreRows24({{{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}, {{60, 60, 60}, {200, 200, 200}, {0, 0, 0}}}, true);
    files.push_back({"V5Header24TopDown", WriteBmp(v5)});
    // Longer than the headers' first read, so that faults strike the window.
    std::vector<std::vector<Rgb>> rows(25, std::vector<Rgb>(41));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            // The modulo keeps the sum within a byte: at x = 40, y = 24 it is 480, which becomes
            // 224.
            const auto level = static_cast<std::uint8_t>((x * 6 + y * 10) % 256);
            rows[y][x] = {level, static_cast<std::uint8_t>(255 - level), level};
        }
    }
    files.push_back({"Rgb24LongerThanTheHeadersRead", Picture24(rows)});
    return files;
}

void PrintTo(const GoodFile& file, std::ostream* out) { *out << file.name; }

class Truncation : public ::testing::TestWithParam<GoodFile> {};

// What a cut file is when it is not whole: under two bytes it lacks "BM".
int CutResult(std::size_t length) { return length < 2 ? HOLVANE_NOT_A_BMP : HOLVANE_BITMAP_MALFORMED; }

TEST_P(Truncation, EveryPrefixIsMalformedOrTheWholePicture) {
    const Bytes& file = GetParam().file;
    const Rendered whole = RenderFromMemory(file);
    ASSERT_EQ(whole.result, HOLVANE_TEXT_WRITTEN);
    // A refused prefix gives an empty text too, so an empty whole picture would leave the
    // comparisons below unable to tell drawn from refused.
    ASSERT_FALSE(whole.text.empty());
    int drawn = 0;
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Rendered cut = RenderFromMemory(std::span(file).first(length));
        if (cut.result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(cut.text, whole.text) << "prefix of " << length << " bytes";
            ++drawn;
        } else {
            EXPECT_EQ(cut.result, CutResult(length)) << "prefix of " << length << " bytes";
            EXPECT_EQ(cut.text, "") << "prefix of " << length << " bytes";
        }
    }
    // With RLE8 the last four bytes are an end of line and an end of bitmap, two each, so prefixes
    // lacking 1, 2, 3 or 4 bytes may draw. Uncompressed rows are padded to a multiple of 4, which
    // allows at most 3: a 9-byte row of three 24-bit pixels takes 12.
    EXPECT_LE(drawn, 4) << "only prefixes that lack padding, the last end of line or the end of bitmap may draw";
}

TEST_P(Truncation, EveryPrefixOnDiskLeavesAnEmptyTextOrTheWholePicture) {
    const Bytes& file = GetParam().file;
    TempDir dir;
    const auto bitmap = dir.path / "cut.bmp";
    const auto text = dir.path / "cut.txt";
    WriteFile(bitmap, file);
    ASSERT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    // cut.txt still holds this text when the loop starts, so the check at length 0 also shows that
    // a refused conversion empties an earlier text.
    const std::string whole = ReadFile(text);
    for (std::size_t length = 0; length < file.size(); ++length) {
        WriteFile(bitmap, std::span(file).first(length));
        const int result = ConvertFiles(bitmap, text);
        if (result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(ReadFile(text), whole) << "prefix of " << length << " bytes";
        } else {
            EXPECT_EQ(result, CutResult(length)) << "prefix of " << length << " bytes";
            EXPECT_EQ(ReadFile(text), "") << "prefix of " << length << " bytes";
        }
    }
}

TEST_P(Truncation, AFileThatShrankAfterItWasMeasuredIsMalformedOrWhole) {
    // The length says the whole file; the data ends early, at every offset.
    const Bytes& file = GetParam().file;
    const Rendered whole = RenderFromMemory(file);
    for (std::size_t end = 0; end < file.size(); ++end) {
        // The first member is the data that can be read, the second the length the source reports;
        // only the first changes in this loop.
        MemoryBytes bytes{std::span(file).first(end), file.size()};
        const Rendered cut = RenderFromSource(bytes, 16);
        if (cut.result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(cut.text, whole.text) << "data ending at " << end;
        } else {
            EXPECT_EQ(cut.result, CutResult(end)) << "data ending at " << end;
        }
    }
}

TEST_P(Truncation, AFileThatGrewAfterItWasMeasuredIsReadOnlyAsFarAsItsLength) {
    const Bytes& file = GetParam().file;
    Bytes grown = file;
    grown.insert(grown.end(), 300, 0x00);
    // Here the reported length is the smaller one: 300 zero bytes lie past it and must leave no
    // trace in the text.
    MemoryBytes bytes{grown, file.size()};
    const Rendered rendered = RenderFromSource(bytes, 16);
    EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(rendered.text, RenderFromMemory(file).text);
}

TEST_P(Truncation, AReadErrorAtAnyOffsetGives1NeverMalformed) {
    // As a bad block would: every read that reaches the offset fails.
    const Bytes& file = GetParam().file;
    for (std::size_t window : {std::size_t{0}, std::size_t{16}}) {
        for (std::size_t offset = 0; offset < file.size(); ++offset) {
            MemoryBytes bytes = Unchanged(file);
            bytes.failReadsFrom = offset;
            const Rendered rendered = RenderFromSource(bytes, window);
            // The result is the same at each offset, unlike that of a cut file: an error at offset
            // 0 or 1 does not count as a missing "BM", and one in the final padding is not passed
            // over.
            EXPECT_EQ(rendered.result, HOLVANE_BITMAP_NOT_OPENED) << "read error at " << offset << ", window " << window;
        }
    }
}

TEST_P(Truncation, WindowSizesAndShortReadsChangeNothing) {
    const Bytes& file = GetParam().file;
    const Rendered whole = RenderFromMemory(file);
    // Sizes at and around powers of two make pixels and headers straddle window edges: 16 bytes
    // hold five 24-bit pixels and one byte of the sixth.
    for (std::size_t window : {16u, 17u, 19u, 32u, 33u, 100u, 255u, 256u, 4096u, 0u}) {
        for (std::size_t readLimit : {std::size_t{1}, std::size_t{3}, std::size_t{64}, SIZE_MAX}) {
            MemoryBytes bytes = Unchanged(file);
            bytes.readLimit = readLimit;
            const Rendered rendered = RenderFromSource(bytes, window);
            EXPECT_EQ(rendered.result, HOLVANE_TEXT_WRITTEN) << "window " << window << ", reads of " << readLimit;
            EXPECT_EQ(rendered.text, whole.text) << "window " << window << ", reads of " << readLimit;
        }
    }
}

// The lambda puts the file's name last in the test's name, as in
// Files/Truncation.WindowSizesAndShortReadsChangeNothing/Rle8, so each name must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, Truncation, ::testing::ValuesIn(GoodFiles()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace holvane::testing
