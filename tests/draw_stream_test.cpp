// holvane_draw on a stream of unknown length: read no further than the
// bitmap goes, and never waited on for bytes its headers do not need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/draw_entries.h"

namespace holvane::testing {
namespace {

TEST(Stream, IsReadOnlyAsFarAsTheRowsGo) {
    Bytes file = Picture24({{{0, 0, 0}, {255, 255, 255}}, {{9, 9, 9}, {99, 99, 99}}});
    const std::size_t bitmapLength = file.size();
    file.resize(bitmapLength + (4u << 20), 'x');  // what follows the bitmap in the stream
    ShortReads reads{&file, 4096, 0, 0};
    std::string text;
    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
    const holvane_sink sink{AppendTo, &text};
    ASSERT_EQ(holvane_draw(&source, &sink, nullptr), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(text, "# \n#%\n");
    EXPECT_LE(reads.furthest, 4096u) << "read " << reads.furthest << " bytes of a " << bitmapLength << "-byte bitmap";
}

TEST(Stream, RunLengthDataIsReadLittlePastItsEndOfBitmap) {
    std::vector<std::vector<std::uint8_t>> indexes(300, std::vector<std::uint8_t>(200));
    for (std::size_t y = 0; y < indexes.size(); ++y) {
        for (std::size_t x = 0; x < indexes[y].size(); ++x) {
            indexes[y][x] = static_cast<std::uint8_t>((x / 7 + y / 3) % 16);
        }
    }
    for (const std::uint32_t compression : {1u, 2u}) {
        BmpLayout layout;
        layout.width = 200;
        layout.height = 300;
        layout.bitCount = compression == 1 ? 8 : 4;
        layout.compression = compression;
        layout.palette = GreyPalette(16);
        layout.pixels = compression == 1 ? EncodeRle8(indexes) : EncodeRle4(indexes);
        Bytes file = WriteBmp(layout);
        const std::size_t bitmapLength = file.size();
        holvane_draw_options options{};
        options.size = sizeof options;
        options.flags = HOLVANE_DRAW_ALL_KINDS;
        char* whole = nullptr;
        size_t wholeLength = 0;
        ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &whole, &wholeLength, &options), HOLVANE_TEXT_WRITTEN);
        const std::string expected(whole, wholeLength);
        holvane_free(whole);
        file.resize(bitmapLength + (4u << 20), 'x');  // what follows the bitmap in the stream
        ShortReads reads{&file, 4096, 0, 0};
        std::string text;
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
        const holvane_sink sink{AppendTo, &text};
        ASSERT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_TEXT_WRITTEN) << compression;
        EXPECT_TRUE(text == expected) << compression;
        EXPECT_LE(reads.furthest, bitmapLength + 8192) << "read " << reads.furthest << " bytes of a " << bitmapLength << "-byte bitmap";
    }
}

TEST(Stream, RunLengthDataEndsOnceNothingMoreCanBeDrawn) {
    // Without an end of bitmap, a stream's data ends with its last row (by
    // an end of line, or full): what follows, here 4 MiB of line ends or of
    // runs, is not read, where it would be read for ever.
    struct StreamCase {
        std::string name;
        std::uint16_t bits;
        std::int32_t width, height;
        Bytes data;
        int tail;  // the byte that follows, or -1 for none
        std::string text;
    };
    const StreamCase cases[] = {
        {"Rle8LineEndsAfterTheLastRow", 8, 4, 2, {4, 0, 0, 0, 4, 2, 0, 0}, 0, "@@@@\n####\n"},
        {"Rle8RunsAfterTheLastRow", 8, 4, 2, {4, 0, 0, 0, 4, 2, 0, 0}, 1, "@@@@\n####\n"},
        {"Rle8LastRowFull", 8, 4, 2, {4, 0, 0, 0, 4, 2}, 0, "@@@@\n####\n"},
        {"Rle4LineEndsAfterTheLastRow", 4, 4, 2, {4, 0x00, 0, 0, 4, 0x22}, 0, "@@@@\n####\n"},
        {"Rle4TopDownLastRowFull", 4, 4, -2, {4, 0x00, 0, 0, 4, 0x22}, 0, "####\n@@@@\n"},
        {"Rle4AbsoluteRunEndsWithoutItsPad", 4, 6, 1, {0, 6, 0x01, 0x23, 0x45}, -1, "#M@HX$\n"},
    };
    for (const StreamCase& c : cases) {
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.bits;
        layout.compression = c.bits == 8 ? 1 : 2;
        layout.palette = GreyPalette(16);
        layout.pixels = c.data;
        Bytes file = WriteBmp(layout);
        const std::size_t bitmapLength = file.size();
        if (c.tail >= 0) {
            file.resize(bitmapLength + (4u << 20), static_cast<std::uint8_t>(c.tail));
        }
        ShortReads reads{&file, 4096, 0, 0};
        std::string text;
        holvane_draw_options options{};
        options.size = sizeof options;
        options.flags = HOLVANE_DRAW_ALL_KINDS;
        options.line_end = HOLVANE_LINE_END_LF;
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
        const holvane_sink sink{AppendTo, &text};
        ASSERT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_TEXT_WRITTEN) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_LE(reads.furthest, bitmapLength + 8192) << c.name << " read " << reads.furthest << " bytes";
    }
}

TEST(Stream, ThatIsNoBitmapEndsAfterItsFirstBytes) {
    Bytes endless(8u << 20, 'y');
    ShortReads reads{&endless, 1u << 20, 0, 0};
    std::string text;
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
    const holvane_sink sink{AppendTo, &text};
    EXPECT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_NOT_A_BMP);
    EXPECT_LE(reads.furthest, 4096u);
    EXPECT_EQ(report.head_length, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(report.head), 16), std::string(16, 'y'));
    EXPECT_TRUE(text.empty());
}

// A pipe whose writer has sent `bytes` and holds it open: a read at its end
// would wait, so the test notes it instead.
struct HeldOpenPipe {
    Bytes bytes;
    bool waited = false;
};

int ReadHeldOpen(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& pipe = *static_cast<HeldOpenPipe*>(context);
    *got = 0;
    if (offset >= pipe.bytes.size()) {
        pipe.waited = true;
        return 0;
    }
    *got = std::min<std::size_t>(size, static_cast<std::size_t>(pipe.bytes.size() - offset));
    std::memcpy(buffer, pipe.bytes.data() + offset, *got);
    return 0;
}

TEST(Stream, IsNeverWaitedOnForBytesPastWhatItsHeadersNeed) {
    Bytes top = Picture24({{{0, 0, 0}, {255, 255, 255}}}, true);
    Bytes bottom = Picture8(GreyPalette(2), {{0, 1, 1}, {1, 0, 0}});
    const Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    struct Row {
        const char* name;
        Bytes bytes;
        int result;
        std::string text;
    };
    const Row rows[] = {{"a top-down 24-bit bitmap", top, HOLVANE_TEXT_WRITTEN, "# \n"},
                        {"a bottom-up 8-bit bitmap", bottom, HOLVANE_TEXT_WRITTEN, "#  \n ##\n"},
                        {"a GIF's signature", gif, HOLVANE_NOT_A_BMP, ""}};
    for (const Row& row : rows) {
        HeldOpenPipe pipe{row.bytes};
        std::string text;
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadHeldOpen, &pipe};
        const holvane_sink sink{AppendTo, &text};
        EXPECT_EQ(holvane_draw(&source, &sink, &options), row.result) << row.name;
        EXPECT_EQ(text, row.text) << row.name;
        EXPECT_FALSE(pipe.waited) << row.name << ": read past the " << row.bytes.size() << " bytes it needs";
        const std::size_t head = std::min<std::size_t>(row.bytes.size(), 16);
        EXPECT_EQ(Bytes(report.head, report.head + report.head_length), Bytes(row.bytes.begin(), row.bytes.begin() + static_cast<std::ptrdiff_t>(head))) << row.name;
    }
}

TEST(Stream, RunLengthDataIsNotReadPastItsEndOfBitmap) {
    const std::vector<std::vector<std::uint8_t>> rows = {{0, 0, 15, 15, 15}, {15, 0, 0, 15, 9}, {3, 3, 3, 3, 3}};
    const Bytes bitmap = PictureRle8(GreyPalette(16), rows);
    const auto dataSize = static_cast<std::uint32_t>(EncodeRle8(rows).size());
    for (const std::uint32_t sizeImage : {dataSize, 0u}) {
        Bytes stream = bitmap;
        Put32(stream, 34, sizeImage);
        const std::size_t length = stream.size();
        stream.resize(length + 100000, 0);  // what follows on the pipe: endless ends of line
        ShortReads reads{&stream, 1u << 20, 0, 0};
        std::string text;
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
        const holvane_sink sink{AppendTo, &text};
        ASSERT_EQ(holvane_draw(&source, &sink, nullptr), HOLVANE_TEXT_WRITTEN) << "biSizeImage " << sizeImage;
        EXPECT_EQ(text, "##   \n ## ;\nHHHHH\n") << "biSizeImage " << sizeImage;
        EXPECT_LE(reads.furthest, length) << "biSizeImage " << sizeImage << ": read past the end of bitmap";
    }
}

// A pipe that keeps only what it has not been told it may let go of (by a
// read of nothing at an offset), as bmp2txt's does: a byte asked for again
// after that is gone, and the read fails.
struct ForgetfulPipe {
    const Bytes* bytes;
    bool failLettingGo = false;  // answer the read of nothing with failure
    std::uint64_t letGo = 0;     // the bytes before this are gone
    std::uint64_t furthest = 0;
    std::uint64_t mostHeld = 0;
    bool askedAgain = false;
};

int ReadForgetful(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& pipe = *static_cast<ForgetfulPipe*>(context);
    *got = 0;
    if (size == 0) {
        pipe.letGo = std::max(pipe.letGo, offset);
        return pipe.failLettingGo ? 1 : 0;
    }
    if (offset < pipe.letGo) {
        pipe.askedAgain = true;
        return 1;
    }
    if (offset < pipe.bytes->size()) {
        *got = std::min<std::size_t>(size, static_cast<std::size_t>(pipe.bytes->size() - offset));
        std::memcpy(buffer, pipe.bytes->data() + offset, *got);
    }
    pipe.furthest = std::max<std::uint64_t>(pipe.furthest, offset + *got);
    pipe.mostHeld = std::max(pipe.mostHeld, pipe.furthest - pipe.letGo);
    return 0;
}

struct LetGoCase {
    std::string name;
    Bytes file;
    std::uint32_t width;  // of the text; 0: a character a pixel
};

void PrintTo(const LetGoCase& test, std::ostream* out) { *out << test.name; }

std::vector<LetGoCase> LetGoCases() {
    // 1000 x 800 of noise: each kind's data well past a window of 128 KiB.
    std::vector<std::vector<Rgb>> colours(800, std::vector<Rgb>(1000));
    std::vector<std::vector<std::uint8_t>> indexes(800, std::vector<std::uint8_t>(1000));
    std::uint32_t noise = 1;
    for (std::size_t y = 0; y < 800; ++y) {
        for (std::size_t x = 0; x < 1000; ++x) {
            noise = noise * 1103515245u + 12345u;
            colours[y][x] = {static_cast<std::uint8_t>(noise >> 8), static_cast<std::uint8_t>(noise >> 16),
                             static_cast<std::uint8_t>(noise >> 24)};
            indexes[y][x] = static_cast<std::uint8_t>(noise >> 28);
        }
    }
    auto layout = [&](std::uint16_t bits, std::uint32_t compression, std::int32_t height, Bytes pixels) {
        BmpLayout picture;
        picture.width = 1000;
        picture.height = height;
        picture.bitCount = bits;
        picture.compression = compression;
        picture.palette = GreyPalette(16);
        picture.pixels = std::move(pixels);
        return WriteBmp(picture);
    };
    const Bytes rle8TopDown = layout(8, 1, -800, EncodeRle8(indexes, true));
    const Bytes rle4TopDown = layout(4, 2, -800, EncodeRle4(indexes, true));
    const Bytes rle8BottomUp = layout(8, 1, 800, EncodeRle8(indexes));
    return {
        {"top_down_24_bit", Picture24(colours, true), 0},
        {"top_down_24_bit_scaled", Picture24(colours, true), 40},
        {"top_down_8_bit", Picture8(GreyPalette(16), indexes, true), 0},
        {"top_down_4_bit", layout(4, 0, -800, StorePackedRows(4, indexes, true)), 0},
        {"top_down_rle8", rle8TopDown, 0},
        {"top_down_rle8_scaled", rle8TopDown, 40},
        {"top_down_rle4", rle4TopDown, 0},
        // 8 x 3 cells of 32 bytes take less than a note of each of 800 rows.
        {"bottom_up_rle8_scaled_into_its_cells", rle8BottomUp, 8},
    };
}

class StreamLetGo : public ::testing::TestWithParam<LetGoCase> {};

TEST_P(StreamLetGo, IsNeverAskedAgainAndHoldsLittle) {
    const LetGoCase& test = GetParam();
    holvane_draw_options options{};
    options.size = sizeof options;
    options.flags = HOLVANE_DRAW_ALL_KINDS;
    options.line_end = HOLVANE_LINE_END_LF;
    options.width = test.width;
    char* whole = nullptr;
    size_t wholeLength = 0;
    ASSERT_EQ(holvane_draw_memory(test.file.data(), test.file.size(), &whole, &wholeLength, &options), HOLVANE_TEXT_WRITTEN);
    const std::string expected(whole, wholeLength);
    holvane_free(whole);
    ASSERT_GT(test.file.size(), 2 * (160u << 10)) << "a file the stream could hold whole";
    ForgetfulPipe pipe{&test.file};
    std::string text;
    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadForgetful, &pipe};
    const holvane_sink sink{AppendTo, &text};
    EXPECT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_TEXT_WRITTEN);
    EXPECT_FALSE(pipe.askedAgain) << "a byte was asked for after it was let go";
    EXPECT_TRUE(text == expected) << "the stream drew " << text.size() << " bytes, the file " << expected.size();
    EXPECT_LE(pipe.mostHeld, 160u << 10) << "held " << pipe.mostHeld << " bytes of " << test.file.size();
    // Letting go can fail as any read can: the read side's failure, and no more text.
    ForgetfulPipe failing{&test.file, true};
    std::string partial;
    holvane_draw_report report = EmptyReport();
    holvane_draw_options reporting = options;
    reporting.report = &report;
    const holvane_source failingSource{HOLVANE_LENGTH_UNKNOWN, ReadForgetful, &failing};
    const holvane_sink partialSink{AppendTo, &partial};
    EXPECT_EQ(holvane_draw(&failingSource, &partialSink, &reporting), HOLVANE_CALLBACK_FAILED);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
    EXPECT_LT(partial.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamLetGo, ::testing::ValuesIn(LetGoCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace holvane::testing
