// Every prefix of a few good files: a truncated bitmap is malformed (2) and
// draws nothing; the few prefixes that still hold every pixel byte (they
// lack only the last padding or the end-of-bitmap) draw the whole picture.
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
    const std::vector<std::vector<std::uint8_t>> indexes = {{0, 1, 2, 3, 3}, {3, 3, 3, 2, 1}, {1, 0, 1, 0, 2}};
    const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}};
    std::vector<GoodFile> files;
    files.push_back({"Pal8", Picture8(GreyPalette(256), indexes)});
    BmpLayout rle;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.width = 5;
    rle.height = 3;
    rle.palette = palette;
    rle.pixels = EncodeRle8(indexes);
    files.push_back({"Rle8", WriteBmp(rle)});
    files.push_back({"Rgb24", Picture24({{{0, 0, 0}, {90, 90, 90}, {255, 255, 255}}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}})});
    BmpLayout core;
    core.infoSize = 12;
    core.bitCount = 8;
    core.width = 5;
    core.height = 3;
    core.palette = GreyPalette(256);
    core.pixels = StoreRows8(indexes);
    files.push_back({"Os2Core", WriteBmp(core)});
    BmpLayout v5;
    v5.infoSize = 124;
    v5.width = 3;
    v5.height = -2;
    v5.pixels = StoreRows24({{{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}, {{60, 60, 60}, {200, 200, 200}, {0, 0, 0}}}, true);
    files.push_back({"V5Header24TopDown", WriteBmp(v5)});
    return files;
}

void PrintTo(const GoodFile& file, std::ostream* out) { *out << file.name; }

class Truncation : public ::testing::TestWithParam<GoodFile> {};

TEST_P(Truncation, EveryPrefixIsMalformedOrTheWholePicture) {
    const Bytes& file = GetParam().file;
    const Rendered whole = RenderFromMemory(file);
    ASSERT_EQ(whole.result, HOLVANE_TEXT_WRITTEN);
    ASSERT_FALSE(whole.text.empty());
    int drawn = 0;
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Rendered cut = RenderFromMemory(std::span(file).first(length));
        if (cut.result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(cut.text, whole.text) << "prefix of " << length << " bytes";
            ++drawn;
        } else {
            EXPECT_EQ(cut.result, HOLVANE_BITMAP_MALFORMED) << "prefix of " << length << " bytes";
            EXPECT_EQ(cut.text, "") << "prefix of " << length << " bytes";
        }
    }
    EXPECT_LE(drawn, 4) << "only prefixes that lack padding, the last end of line or the end of bitmap may draw";
}

TEST_P(Truncation, EveryPrefixOnDiskLeavesAnEmptyTextOrTheWholePicture) {
    const Bytes& file = GetParam().file;
    TempDir dir;
    const auto bitmap = dir.path / "cut.bmp";
    const auto text = dir.path / "cut.txt";
    WriteFile(bitmap, file);
    ASSERT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    const std::string whole = ReadFile(text);
    for (std::size_t length = 0; length < file.size(); ++length) {
        WriteFile(bitmap, std::span(file).first(length));
        const int result = ConvertFiles(bitmap, text);
        if (result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(ReadFile(text), whole) << "prefix of " << length << " bytes";
        } else {
            EXPECT_EQ(result, HOLVANE_BITMAP_MALFORMED) << "prefix of " << length << " bytes";
            EXPECT_EQ(ReadFile(text), "") << "prefix of " << length << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Truncation, ::testing::ValuesIn(GoodFiles()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace holvane::testing
