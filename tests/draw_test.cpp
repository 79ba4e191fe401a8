// The drawing library through its public header and shared library: from
// memory, descriptors and callbacks, each against Bitmap2Txt's text.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "holvane/bmp2txt.h"
#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

struct Case {
    std::string name;
    Bytes file;
};

std::vector<Case> Corpus() {
    const std::vector<std::vector<Rgb>> colours = {
        {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
        {{128, 128, 128}, {16, 16, 16}, {240, 240, 240}, {60, 120, 180}, {1, 2, 3}},
        {{200, 10, 90}, {90, 200, 10}, {10, 90, 200}, {33, 66, 99}, {250, 5, 125}}};
    const std::vector<std::vector<std::uint8_t>> indexes = {{0, 1, 2, 3, 3, 3, 3}, {7, 7, 7, 7, 0, 1, 2}, {5, 4, 3, 2, 1, 0, 15}};
    Bytes rle;
    {
        BmpLayout layout;
        layout.width = 7;
        layout.height = 3;
        layout.bitCount = 8;
        layout.compression = 1;
        layout.palette = GreyPalette(16);
        layout.pixels = EncodeRle8(indexes);
        rle = WriteBmp(layout);
    }
    Bytes deep = Picture24(colours);
    Put16(deep, 28, 32);  // a kind Bitmap2Txt does not draw
    Bytes truncated = Picture24(colours);
    truncated.resize(truncated.size() - 5);
    Bytes wide = Picture24(std::vector<std::vector<Rgb>>(2, std::vector<Rgb>(70000, Rgb{90, 90, 90})));
    return {{"rgb", Picture24(colours)},
            {"rgb_top_down", Picture24(colours, true)},
            {"indexed", Picture8(GreyPalette(16), indexes)},
            {"indexed_top_down", Picture8(GreyPalette(16), indexes, true)},
            {"rle8", rle},
            {"wider_than_a_window", wide},
            {"not_drawn", deep},
            {"truncated", truncated},
            {"not_a_bmp", Bytes{'P', '6', '\n', '1', ' ', '1'}},
            {"empty", Bytes{}}};
}

// What Bitmap2Txt makes of `file`: its result and text.
struct Drawn {
    int result;
    std::string text;
};

Drawn ThroughBitmap2Txt(const Bytes& file) {
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    const int result = holvane_bitmap2txt_utf8((dir.path / "in.bmp").c_str(), (dir.path / "out.txt").c_str());
    return {result, ReadFile(dir.path / "out.txt")};
}

holvane_draw_options OptionsWith(holvane_draw_report* report) {
    holvane_draw_options options{};
    options.size = sizeof options;
    options.report = report;
    return options;
}

holvane_draw_report EmptyReport() {
    holvane_draw_report report{};
    report.size = sizeof report;
    return report;
}

class EveryEntry : public ::testing::TestWithParam<Case> {};

TEST_P(EveryEntry, MemoryGivesBitmap2TxtsText) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    char* text = nullptr;
    size_t length = 99;
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    const int result = holvane_draw_memory(test.file.data(), test.file.size(), &text, &length, &options);
    EXPECT_EQ(result, expected.result);
    EXPECT_EQ(report.result, expected.result);
    if (result == HOLVANE_TEXT_WRITTEN) {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, length), expected.text);
        EXPECT_EQ(text[length], '\0');
    } else {
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0u);
    }
    holvane_free(text);
    // A null options pointer means the same defaults.
    text = nullptr;
    EXPECT_EQ(holvane_draw_memory(test.file.data(), test.file.size(), &text, &length, nullptr), expected.result);
    holvane_free(text);
}

TEST_P(EveryEntry, DescriptorsGiveBitmap2TxtsTextAfterWhatTheTextHeld) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    TempDir dir;
    WriteFile(dir.path / "in.bmp", test.file);
    WriteFile(dir.path / "out.txt", Bytes{'o', 'l', 'd', '\n'});
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    const int text = ::open((dir.path / "out.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(bitmap, 0);
    ASSERT_GE(text, 0);
    EXPECT_EQ(holvane_draw_fd(bitmap, text, nullptr), expected.result);
    ::close(bitmap);
    ::close(text);
    // Never truncated: a failure leaves what was there, and a partial text
    // only where Bitmap2Txt would have had one to empty.
    const std::string after = ReadFile(dir.path / "out.txt");
    if (expected.result == HOLVANE_TEXT_WRITTEN) {
        EXPECT_EQ(after, "old\n" + expected.text);
    } else {
        EXPECT_EQ(after.substr(0, 4), "old\n");
    }
}

// A source that answers `most` bytes at a time, and fewer at `shortAt`.
struct ShortReads {
    const Bytes* file;
    std::size_t most;
    std::uint64_t shortAt;
    std::uint64_t furthest;
};

int ReadShort(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& source = *static_cast<ShortReads*>(context);
    *got = 0;
    if (offset >= source.file->size()) {
        return 0;
    }
    std::size_t take = std::min<std::size_t>({size, source.most, static_cast<std::size_t>(source.file->size() - offset)});
    if (source.shortAt > offset && source.shortAt - offset < take) {
        take = static_cast<std::size_t>(source.shortAt - offset);  // ends just before shortAt
    }
    std::memcpy(buffer, source.file->data() + offset, take);
    *got = take;
    source.furthest = std::max<std::uint64_t>(source.furthest, offset + take);
    return 0;
}

int AppendTo(void* context, const char* bytes, size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

TEST_P(EveryEntry, CallbacksWithShortReadsAtEveryOffset) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    const std::size_t offsets = std::min<std::size_t>(test.file.size(), 400);
    for (std::size_t at = 0; at <= offsets; ++at) {
        for (const uint64_t length : {static_cast<uint64_t>(test.file.size()), static_cast<uint64_t>(HOLVANE_LENGTH_UNKNOWN)}) {
            ShortReads reads{&test.file, 1u << 20, at, 0};
            std::string text;
            const holvane_source source{length, ReadShort, &reads};
            const holvane_sink sink{AppendTo, &text};
            const int result = holvane_draw(&source, &sink, nullptr);
            ASSERT_EQ(result, expected.result) << "short read at " << at << ", length " << length;
            if (result == HOLVANE_TEXT_WRITTEN) {
                ASSERT_EQ(text, expected.text) << "short read at " << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EveryEntry, ::testing::ValuesIn(Corpus()),
                         [](const auto& test) { return test.param.name; });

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

int FailingRead(void*, uint64_t, void*, size_t, size_t* got) {
    *got = 0;
    return -1;
}

struct FailingWrites {
    int left;  // writes that succeed before one fails
    std::string text;
};

int WriteThenFail(void* context, const char* bytes, size_t size) {
    auto& writes = *static_cast<FailingWrites*>(context);
    if (writes.left-- <= 0) {
        return 5;
    }
    writes.text.append(bytes, size);
    return 0;
}

TEST(Callbacks, ThatFailSayWhichSide) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(1200, std::vector<Rgb>(1000, Rgb{1, 2, 3})));
    ShortReads reads{&file, 1u << 20, 0, 0};
    for (int left : {0, 1}) {
        FailingWrites writes{left, {}};
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        const holvane_source source{file.size(), ReadShort, &reads};
        const holvane_sink sink{WriteThenFail, &writes};
        EXPECT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_CALLBACK_FAILED);
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
        EXPECT_EQ(report.bit_count, 24u);
        EXPECT_EQ(report.picture_width, 1000);
        EXPECT_EQ(writes.text.empty(), left == 0);  // blocks before the failed one were handed over
    }
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    std::string text;
    const holvane_source failing{file.size(), FailingRead, nullptr};
    const holvane_sink sink{AppendTo, &text};
    EXPECT_EQ(holvane_draw(&failing, &sink, &options), HOLVANE_CALLBACK_FAILED);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
    EXPECT_EQ(report.header_size, 0u);
}

TEST(Descriptors, APipeIsWrittenAndCannotBeRead) {
    const Bytes file = Picture24({{{0, 0, 0}, {255, 255, 255}}});
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    std::string read;
    std::thread reader([&] {
        char block[256];
        ssize_t got = 0;
        while ((got = ::read(pipeEnds[0], block, sizeof block)) > 0) {
            read.append(block, static_cast<std::size_t>(got));
        }
    });
    EXPECT_EQ(holvane_draw_fd(bitmap, pipeEnds[1], nullptr), HOLVANE_TEXT_WRITTEN);
    ::close(pipeEnds[1]);
    reader.join();
    EXPECT_EQ(read, "# \n");

    ASSERT_EQ(::pipe(pipeEnds), 0);
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    const int text = ::open((dir.path / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(holvane_draw_fd(pipeEnds[0], text, &options), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
    EXPECT_EQ(report.system_error, ESPIPE);
    for (int descriptor : {pipeEnds[0], pipeEnds[1], bitmap, text}) {
        ::close(descriptor);
    }
}

TEST(Descriptors, AReaderThatGoesIsAFailedWriteWithoutASignal) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(400, std::vector<Rgb>(400, Rgb{1, 2, 3})));
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    EXPECT_EQ(holvane_draw_fd(bitmap, pipeEnds[1], &options), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
    EXPECT_EQ(report.system_error, EPIPE);
    ::close(pipeEnds[1]);
    ::close(bitmap);
}

TEST(Options, LineEndsAndInvertedText) {
    const Bytes file = Picture24({{{0, 0, 0}, {255, 255, 255}}, {{128, 128, 128}, {16, 16, 16}}});
    struct Row {
        uint32_t flags;
        uint32_t lineEnd;
        std::string text;
    };
    const Row rows[] = {{0, HOLVANE_LINE_END_LF, "# \n/M\n"},
                        {0, HOLVANE_LINE_END_CRLF, "# \r\n/M\r\n"},
                        {HOLVANE_DRAW_INVERT, HOLVANE_LINE_END_LF, " #\n+.\n"}};
    for (const Row& row : rows) {
        holvane_draw_options options{};
        options.size = sizeof options;
        options.flags = row.flags;
        options.line_end = row.lineEnd;
        char* text = nullptr;
        size_t length = 0;
        ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, &options), HOLVANE_TEXT_WRITTEN);
        EXPECT_EQ(std::string(text, length), row.text);
        holvane_free(text);
    }
}

TEST(Options, ThatAreNotKnownOrPointersThatAreNullAreRefused) {
    const Bytes file = Picture24({{{0, 0, 0}}});
    char* text = nullptr;
    size_t length = 0;
    holvane_draw_options unknownFlag{};
    unknownFlag.size = sizeof unknownFlag;
    unknownFlag.flags = 0x80;
    holvane_draw_options unknownLineEnd{};
    unknownLineEnd.size = sizeof unknownLineEnd;
    unknownLineEnd.line_end = 3;
    holvane_draw_options tooWide{};
    tooWide.size = sizeof tooWide;
    tooWide.width = HOLVANE_MAX_TEXT_SIDE + 1;
    for (const holvane_draw_options* options : {&unknownFlag, &unknownLineEnd, &tooWide}) {
        EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, options), HOLVANE_INVALID_ARGUMENT);
        EXPECT_EQ(text, nullptr);
    }
    // Options that stop short of a field leave it at its default.
    holvane_draw_options shortOptions = unknownFlag;
    shortOptions.size = offsetof(holvane_draw_options, flags);
    EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, &shortOptions), HOLVANE_TEXT_WRITTEN);
    holvane_free(text);
    EXPECT_EQ(holvane_draw_memory(nullptr, 10, &text, &length, nullptr), HOLVANE_INVALID_ARGUMENT);
    EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), nullptr, &length, nullptr), HOLVANE_INVALID_ARGUMENT);
    EXPECT_EQ(holvane_draw(nullptr, nullptr, nullptr), HOLVANE_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace holvane::testing
