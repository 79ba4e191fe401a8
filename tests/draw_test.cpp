// The drawing library through its public header and shared library: from
// memory, descriptors and callbacks, each against Bitmap2Txt's text.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "holvane/bmp2txt.h"
#include "holvane/draw.h"
#include "support/allocation_failures.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

struct Case {
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and must be unique in the corpus.
    std::string name;
    Bytes file;
};

// GoogleTest finds this by its argument's type and prints the name where it would otherwise dump
// the bytes of the file.
void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

// Holds pictures that are drawn beside ones that are refused, so a test over it cannot take a
// written text for granted. A picture added here runs through each EveryEntry test and through the
// thread test at the end.
std::vector<Case> Corpus() {
    const std::vector<std::vector<Rgb>> colours = {
        {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
        {{128, 128, 128}, {16, 16, 16}, {240, 240, 240}, {60, 120, 180}, {1, 2, 3}},
        {{200, 10, 90}, {90, 200, 10}, {10, 90, 200}, {33, 66, 99}, {250, 5, 125}}};
    const std::vector<std::vector<std::uint8_t>> indexes = {{0, 1, 2, 3, 3, 3, 3}, {7, 7, 7, 7, 0, 1, 2}, {5, 4, 3, 2, 1, 0, 15}};
    const Bytes rle = PictureRle8(GreyPalette(16), indexes);
    Bytes deep = Picture24(colours);
    // Offset 28 is the bit count: 14 bytes of file header, then 14 into the information header.
    // Only that field changes; the pixel data is still that of 24 bits.
    Put16(deep, 28, 32);  // a kind Bitmap2Txt does not draw
    Bytes truncated = Picture24(colours);
    // Five pixels take 15 bytes and one of padding, so cutting 5 bytes takes the padding and 4
    // bytes of pixels.
    truncated.resize(truncated.size() - 5);
    // A row is 70000 * 3 = 210000 bytes, already a multiple of 4, so these rows carry no padding.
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

// The reference for the other entries: it goes through real files in a folder of its own. The text
// file is read back whatever the result, so `text` is the picture's only when `result` is
// HOLVANE_TEXT_WRITTEN.
Drawn ThroughBitmap2Txt(const Bytes& file) {
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    const int result = holvane_bitmap2txt_utf8((dir.path / "in.bmp").c_str(), (dir.path / "out.txt").c_str());
    return {result, ReadFile(dir.path / "out.txt")};
}

// Zeroing first leaves each field but these two at its default. `size` tells the library how far
// the struct reaches, so it has to be set or the report pointer would not be looked at. The report
// must outlive the draw that uses the options.
holvane_draw_options OptionsWith(holvane_draw_report* report) {
    holvane_draw_options options{};
    options.size = sizeof options;
    options.report = report;
    return options;
}

// The zeros matter as much as the size: tests take a header_size of 0 to mean that no header was
// read before the call failed.
holvane_draw_report EmptyReport() {
    holvane_draw_report report{};
    report.size = sizeof report;
    return report;
}

class EveryEntry : public ::testing::TestWithParam<Case> {};

TEST_P(EveryEntry, MemoryGivesBitmap2TxtsText) {
    const Case& test = GetParam();
    // The reference result decides which half of the checks below applies, so refused and damaged
    // pictures are tested as well as drawn ones.
    const Drawn expected = ThroughBitmap2Txt(test.file);
    char* text = nullptr;
    // Starts at a value that is wrong for each picture here on failure, so the check for 0 proves
    // that the library wrote it.
    size_t length = 99;
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    // For the empty picture data() may be null with a size of 0, which must give the same result
    // as an empty file and not count as a missing argument.
    const int result = holvane_draw_memory(test.file.data(), test.file.size(), &text, &length, &options);
    EXPECT_EQ(result, expected.result);
    EXPECT_EQ(report.result, expected.result);
    if (result == HOLVANE_TEXT_WRITTEN) {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, length), expected.text);
        // The text is ended by a zero that `length` does not count, so it can be used as a C
        // string too.
        EXPECT_EQ(text[length], '\0');
    } else {
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0u);
    }
    // Reached after a failure too, where `text` is null, so freeing null has to do nothing.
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
    // Four bytes that are already there show whether the draw appends, overwrites or truncates.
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
        // Only the first four bytes are fixed after a failure: rows drawn before the damage was
        // met may follow them.
        EXPECT_EQ(after.substr(0, 4), "old\n");
    }
}

// A source that answers `most` bytes at a time, and fewer at `shortAt`.
struct ShortReads {
    const Bytes* file;
    // Caps each answer. A value as large as the reads themselves leaves `shortAt` as the only
    // thing that shortens them.
    std::size_t most;
    // A read that would cross this offset ends just before it; 0 turns this off, since no offset
    // lies below 0.
    std::uint64_t shortAt;
    // The end of the furthest byte handed over, not of the furthest asked for, which is what
    // OddSource keeps.
    std::uint64_t furthest;
};

int ReadShort(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& source = *static_cast<ShortReads*>(context);
    *got = 0;
    // Success with nothing read is how a source tells its end. Leaving here also keeps the
    // subtraction below from wrapping.
    if (offset >= source.file->size()) {
        return 0;
    }
    std::size_t take = std::min<std::size_t>({size, source.most, static_cast<std::size_t>(source.file->size() - offset)});
    // With `shortAt` 54, a read of 40 bytes at offset 50 gives 4. The next read starts at 54, is
    // no longer below `shortAt` and runs on at full length. Testing `shortAt` against `offset`
    // first keeps the unsigned difference from wrapping.
    if (source.shortAt > offset && source.shortAt - offset < take) {
        take = static_cast<std::size_t>(source.shortAt - offset);  // ends just before shortAt
    }
    std::memcpy(buffer, source.file->data() + offset, take);
    *got = take;
    source.furthest = std::max<std::uint64_t>(source.furthest, offset + take);
    return 0;
}

// Takes each block in the order it comes and answers 0, which lets the draw go on. The context
// must be a std::string that outlives the draw.
int AppendTo(void* context, const char* bytes, size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

TEST_P(EveryEntry, CallbacksWithShortReadsAtEveryOffset) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    // Small pictures are cut at each offset they have. The widest one has over 420000 bytes, so
    // only its first 400 offsets are tried, which takes in its headers and the start of its
    // pixels.
    const std::size_t offsets = std::min<std::size_t>(test.file.size(), 400);
    for (std::size_t at = 0; at <= offsets; ++at) {
        // With the length unknown the library has to find the end from the reads alone, and both
        // ways must give the same text. At most this makes 401 * 2 = 802 draws for a picture.
        for (const uint64_t length : {static_cast<uint64_t>(test.file.size()), static_cast<uint64_t>(HOLVANE_LENGTH_UNKNOWN)}) {
            ShortReads reads{&test.file, 1u << 20, at, 0};
            std::string text;
            const holvane_source source{length, ReadShort, &reads};
            const holvane_sink sink{AppendTo, &text};
            const int result = holvane_draw(&source, &sink, nullptr);
            // ASSERT ends the test at the first bad offset, where EXPECT could repeat one fault
            // hundreds of times.
            ASSERT_EQ(result, expected.result) << "short read at " << at << ", length " << length;
            if (result == HOLVANE_TEXT_WRITTEN) {
                ASSERT_EQ(text, expected.text) << "short read at " << at;
            }
        }
    }
}

// The last argument names each test after its picture, so a failure reads as "rgb_top_down" and
// not as a number.
INSTANTIATE_TEST_SUITE_P(Corpus, EveryEntry, ::testing::ValuesIn(Corpus()),
                         [](const auto& test) { return test.param.name; });

TEST(Stream, IsReadOnlyAsFarAsTheRowsGo) {
    Bytes file = Picture24({{{0, 0, 0}, {255, 255, 255}}, {{9, 9, 9}, {99, 99, 99}}});
    const std::size_t bitmapLength = file.size();
    // Four MiB stand ready behind the last row, so reading on would succeed and only `furthest`
    // would show it.
    file.resize(bitmapLength + (4u << 20), 'x');  // what follows the bitmap in the stream
    ShortReads reads{&file, 4096, 0, 0};
    std::string text;
    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
    const holvane_sink sink{AppendTo, &text};
    ASSERT_EQ(holvane_draw(&source, &sink, nullptr), HOLVANE_TEXT_WRITTEN);
    // Grey 9 is 9 / 16 = 0, the '#' of the ramp, and 99 is 99 / 16 = 6, the '%'.
    EXPECT_EQ(text, "# \n#%\n");
    EXPECT_LE(reads.furthest, 4096u) << "read " << reads.furthest << " bytes of a " << bitmapLength << "-byte bitmap";
}

TEST(Stream, RunLengthDataIsReadLittlePastItsEndOfBitmap) {
    std::vector<std::vector<std::uint8_t>> indexes(300, std::vector<std::uint8_t>(200));
    for (std::size_t y = 0; y < indexes.size(); ++y) {
        for (std::size_t x = 0; x < indexes[y].size(); ++x) {
            // Gives runs of 7 equal pixels that shift by one index every 3 rows: x = 20, y = 10 is
            // 20 / 7 + 10 / 3 = 2 + 3 = 5. A row of 200 is 28 runs of 7 and one of 4, so the data
            // has many short runs.
            indexes[y][x] = static_cast<std::uint8_t>((x / 7 + y / 3) % 16);
        }
    }
    // In a bitmap's header, compression 1 is run-length data of 8 bits a pixel and 2 is that of 4
    // bits, so the bit count and the encoder below have to follow it.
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
        // Bitmap2Txt takes no options, so the reference here is the same picture drawn from memory
        // with the same flags. It is drawn before the file grows, so nothing follows the bitmap
        // yet.
        ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &whole, &wholeLength, &options), HOLVANE_TEXT_WRITTEN);
        // Copied out, because the library's buffer is released on the next line.
        const std::string expected(whole, wholeLength);
        holvane_free(whole);
        file.resize(bitmapLength + (4u << 20), 'x');  // what follows the bitmap in the stream
        ShortReads reads{&file, 4096, 0, 0};
        std::string text;
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
        const holvane_sink sink{AppendTo, &text};
        ASSERT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_TEXT_WRITTEN) << compression;
        // Compared inside EXPECT_TRUE, so a mismatch prints the compression and not two texts of
        // 300 * 201 = 60300 bytes.
        EXPECT_TRUE(text == expected) << compression;
        // The source answers at most 4096 bytes at a time, so this allows two such answers past
        // the end of the bitmap, against the 4 MiB that follow.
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
        // A negative height means that the first row of the data is the top row.
        std::int32_t width, height;
        Bytes data;
        int tail;  // the byte that follows, or -1 for none
        std::string text;
    };
    // The first data reads: 4 pixels of index 0, end of line, 4 pixels of index 2, end of line.
    // Rows run from the bottom up, so the second run is the upper line: "@@@@" over "####". The
    // top-down case has the same runs and the lines the other way round. Grey index n falls on
    // character n of the ramp. In the last case six 4-bit pixels fill 3 bytes, where the format
    // asks for an even number, and the file ends without the fourth.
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
            // A tail of 0 makes each pair of bytes an end of line, and a tail of 1 makes it a run
            // of one pixel of index 1. Neither is an end of bitmap, so the library has to stop by
            // counting rows.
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
        // Holds for the case without a tail as well, where the file simply ends at `bitmapLength`.
        EXPECT_LE(reads.furthest, bitmapLength + 8192) << c.name << " read " << reads.furthest << " bytes";
    }
}

TEST(Stream, ThatIsNoBitmapEndsAfterItsFirstBytes) {
    // Eight MiB stand in for a stream without end, and none of it looks like a bitmap's signature.
    Bytes endless(8u << 20, 'y');
    ShortReads reads{&endless, 1u << 20, 0, 0};
    std::string text;
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
    const holvane_sink sink{AppendTo, &text};
    EXPECT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_NOT_A_BMP);
    // The source would hand over up to 1 MiB at once, so this limit depends on how little the
    // library asks for.
    EXPECT_LE(reads.furthest, 4096u);
    // The report keeps the first 16 bytes, which lets a caller say what the data was in place of a
    // bitmap.
    EXPECT_EQ(report.head_length, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(report.head), 16), std::string(16, 'y'));
    EXPECT_TRUE(text.empty());
}

int FailingRead(void*, uint64_t, void*, size_t, size_t* got) {
    *got = 0;
    // Any value but 0 is a failure: this one is negative, and WriteThenFail answers with a
    // positive one.
    return -1;
}

struct FailingWrites {
    int left;  // writes that succeed before one fails
    std::string text;
};

int WriteThenFail(void* context, const char* bytes, size_t size) {
    auto& writes = *static_cast<FailingWrites*>(context);
    // The count goes down on failing calls too. With 1 permitted, the first write takes it to 0
    // and succeeds and the second takes it to -1 and fails; a value below -1 would mean that the
    // library wrote again after a failure.
    if (writes.left-- <= 0) {
        return 5;
    }
    writes.text.append(bytes, size);
    return 0;
}

TEST(Callbacks, ThatFailSayWhichSide) {
    // The text is 1200 lines of 1001 bytes, 1201200 in all. That is more than 1 MiB and goes out
    // in more than one write, which the case with one write permitted relies on.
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
        // The headers were read before the first write failed, so the report still describes the
        // bitmap.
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
    // The very first read fails here, so no header can have been seen.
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
    // Reads while the draw writes, so the writer would not be stuck even if the text outgrew the
    // pipe.
    std::thread reader([&] {
        char block[256];
        ssize_t got = 0;
        while ((got = ::read(pipeEnds[0], block, sizeof block)) > 0) {
            read.append(block, static_cast<std::size_t>(got));
        }
    });
    EXPECT_EQ(holvane_draw_fd(bitmap, pipeEnds[1], nullptr), HOLVANE_TEXT_WRITTEN);
    ::close(pipeEnds[1]);
    // The reader's loop ends on a read of 0, which comes only once the write end is closed;
    // joining before that close would wait for ever.
    reader.join();
    EXPECT_EQ(read, "# \n");

    ASSERT_EQ(::pipe(pipeEnds), 0);
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    const int text = ::open((dir.path / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    // The library reads the bitmap by offset, which a pipe does not offer, hence ESPIPE. A caller
    // with a pipe has to go through holvane_draw with an unknown length.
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
    // SIGPIPE ends the process by default, so merely reaching the next line shows that the library
    // kept the signal from being delivered.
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
    // Grey 0, 255, 128 and 16 are steps 0, 15, 8 and 1 of the ramp, giving '#', space, '/' and
    // 'M'. Inverting takes each step from 15, so they become 15, 0, 7 and 14: space, '#', '+' and
    // '.'.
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
    // Each of the three option sets has one bad field and is otherwise at its defaults, so a
    // refusal can only come from that field.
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
    // The bad flag is still in the struct, but `size` now ends where `flags` begins. The draw
    // succeeds only if the library reads no field past the size it was given.
    shortOptions.size = offsetof(holvane_draw_options, flags);
    EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, &shortOptions), HOLVANE_TEXT_WRITTEN);
    holvane_free(text);
    // Null with a length is refused, where null with a length of 0 would be an empty bitmap.
    EXPECT_EQ(holvane_draw_memory(nullptr, 10, &text, &length, nullptr), HOLVANE_INVALID_ARGUMENT);
    EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), nullptr, &length, nullptr), HOLVANE_INVALID_ARGUMENT);
    EXPECT_EQ(holvane_draw(nullptr, nullptr, nullptr), HOLVANE_INVALID_ARGUMENT);
}

// ---- Options and reports of any size.

// One row, black then white: "# " as drawn, " #" inverted.
Bytes BlackWhite() { return Picture24({{{0, 0, 0}, {255, 255, 255}}}); }

TEST(Options, OfAnySizeGiveTheFieldsTheyHoldAndDefaultsPastThem) {
    const Bytes file = BlackWhite();
    // Sizes that end before, inside and right behind a field, then the whole struct, one larger
    // than the library knows, and the largest number there is, which the library must not take as
    // a count of bytes to copy.
    const std::size_t sizes[] = {0,
                                 1,
                                 sizeof(size_t),
                                 offsetof(holvane_draw_options, flags) + 2,  // part of a field
                                 offsetof(holvane_draw_options, line_end),
                                 offsetof(holvane_draw_options, line_end) + 4,
                                 offsetof(holvane_draw_options, report),
                                 offsetof(holvane_draw_options, report) + 1,
                                 sizeof(holvane_draw_options),
                                 sizeof(holvane_draw_options) + 64,
                                 std::numeric_limits<size_t>::max()};
    for (const std::size_t size : sizes) {
        // Room past the struct, as a later version's caller would have.
        struct {
            holvane_draw_options options;
            unsigned char later[64];
        } grown{};
        holvane_draw_report report = EmptyReport();
        // The fields are set alike for each size, so only `size` decides which of them may take
        // effect.
        grown.options.size = size;
        grown.options.flags = HOLVANE_DRAW_INVERT;
        grown.options.line_end = HOLVANE_LINE_END_CRLF;
        grown.options.report = &report;
        // A field counts only when it lies wholly within the size. With two of the four bytes of
        // `flags` inside, the text must come out as if no flag were set, not with half a value.
        const bool inverted = size >= offsetof(holvane_draw_options, flags) + 4;
        const bool crlf = size >= offsetof(holvane_draw_options, line_end) + 4;
        const bool reported = size >= offsetof(holvane_draw_options, report) + sizeof(void*);
        const std::string expected = std::string(inverted ? " #" : "# ") + (crlf ? "\r\n" : "\n");
        char* text = nullptr;
        size_t length = 0;
        ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, &grown.options), HOLVANE_TEXT_WRITTEN)
            << "options of " << size << " bytes";
        EXPECT_EQ(std::string(text, length), expected) << "options of " << size << " bytes";
        // When the size stops short of the pointer, the library must not follow it and the report
        // keeps its 0.
        EXPECT_EQ(report.result, reported ? HOLVANE_TEXT_WRITTEN : 0) << "options of " << size << " bytes";
        holvane_free(text);
    }
}

// A report of a caller built against an older, shorter header is filled as
// far as its size goes, and not a byte further.
TEST(Reports, OfAnySizeAreFilledAsFarAsTheyGo) {
    Bytes deep = BlackWhite();
    // A kind that is not drawn still has its bit count and first bytes reported, which gives the
    // checks below fields at several depths to look at.
    Put16(deep, 28, 32);
    const std::size_t full = sizeof(holvane_draw_report);
    const std::size_t sizes[] = {0,
                                 sizeof(size_t),
                                 offsetof(holvane_draw_report, result) + 4,
                                 offsetof(holvane_draw_report, bit_count) + 2,
                                 offsetof(holvane_draw_report, bit_count) + 4,
                                 offsetof(holvane_draw_report, head) + 3,
                                 full - 1,
                                 full,
                                 full + 16};
    for (const std::size_t size : sizes) {
        // The 32 bytes past the struct catch a write beyond it, and make the report of `full` + 16
        // bytes a real one.
        unsigned char bytes[sizeof(holvane_draw_report) + 32];
        std::memset(bytes, 0xAB, sizeof bytes);
        // `size` is the struct's first member, so copying it to the front of the filled bytes sets
        // it and leaves the rest as a pattern.
        std::memcpy(bytes, &size, sizeof size);
        holvane_draw_options options{};
        options.size = sizeof options;
        options.report = reinterpret_cast<holvane_draw_report*>(bytes);
        char* text = nullptr;
        size_t length = 0;
        ASSERT_EQ(holvane_draw_memory(deep.data(), deep.size(), &text, &length, &options), HOLVANE_NOT_DRAWN);
        // Copied into a real report to be read by field. Fields past `filled` hold the pattern, so
        // each check below first asks whether its field was covered.
        holvane_draw_report seen;
        std::memcpy(&seen, bytes, sizeof seen);
        EXPECT_EQ(seen.size, size);
        // A report that claims more than the struct is filled only up to `full`; its 16 extra
        // bytes must keep the pattern too.
        const std::size_t filled = std::min(size, full);
        if (filled >= offsetof(holvane_draw_report, result) + 4) {
            EXPECT_EQ(seen.result, HOLVANE_NOT_DRAWN) << "a report of " << size << " bytes";
        }
        if (filled >= offsetof(holvane_draw_report, bit_count) + 4) {
            EXPECT_EQ(seen.bit_count, 32u) << "a report of " << size << " bytes";
        }
        if (filled >= offsetof(holvane_draw_report, head) + 3) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.head), 2), "BM");
        }
        // Starts behind `size` even for a report of 0 bytes, since the test itself wrote over the
        // pattern there.
        for (std::size_t at = std::max(filled, sizeof size); at < sizeof bytes; ++at) {
            ASSERT_EQ(bytes[at], 0xAB) << "byte " << at << " of a report of " << size << " bytes";
        }
    }
}

TEST(Entries, RefuseNullPointersAndSaySoInTheReport) {
    const Bytes file = BlackWhite();
    std::string kept;
    // The context is null although ReadShort follows it, so a library that read before checking
    // its arguments would crash here.
    const holvane_source source{file.size(), ReadShort, nullptr};
    const holvane_source noRead{file.size(), nullptr, nullptr};
    const holvane_sink sink{AppendTo, &kept};
    const holvane_sink noWrite{nullptr, &kept};
    // Starts as a pointer that is not null and not from the library, so the check for null at the
    // end proves that it was reset.
    char* text = reinterpret_cast<char*>(&kept);
    size_t length = 7;
    // Each call leaves out exactly one pointer and has the rest in order.
    const std::vector<std::pair<const char*, std::function<int32_t(const holvane_draw_options*)>>> calls = {
        {"no source", [&](auto options) { return holvane_draw(nullptr, &sink, options); }},
        {"no read_at", [&](auto options) { return holvane_draw(&noRead, &sink, options); }},
        {"no sink", [&](auto options) { return holvane_draw(&source, nullptr, options); }},
        {"no write", [&](auto options) { return holvane_draw(&source, &noWrite, options); }},
        {"no bitmap", [&](auto options) { return holvane_draw_memory(nullptr, 1, &text, &length, options); }},
        {"no text", [&](auto options) { return holvane_draw_memory(file.data(), file.size(), nullptr, &length, options); }},
        {"no length", [&](auto options) { return holvane_draw_memory(file.data(), file.size(), &text, nullptr, options); }},
    };
    for (const auto& [name, call] : calls) {
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        EXPECT_EQ(call(&options), HOLVANE_INVALID_ARGUMENT) << name;
        EXPECT_EQ(report.result, HOLVANE_INVALID_ARGUMENT) << name;
        // The same refusal without options, where there is no report to fill.
        EXPECT_EQ(call(nullptr), HOLVANE_INVALID_ARGUMENT) << name;
    }
    // The memory calls above clear the outputs they are given even when another argument is
    // missing, so a caller can pass `text` on to holvane_free after a refusal.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(kept.empty());
    holvane_free(nullptr);
}

// ---- Sources that misbehave.

// A source that answers each read as `answer` says, and counts the reads.
struct OddSource {
    const Bytes* file;
    // `call` counts from 0, so an answer can misbehave at one chosen read and be honest at the
    // others.
    std::function<int(std::size_t call, uint64_t offset, void* buffer, size_t size, size_t* got)> answer;
    std::size_t calls = 0;
    uint64_t furthest = 0;  // the end of the furthest byte asked for
};

int ReadOdd(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& source = *static_cast<OddSource*>(context);
    // Noted before the answer, so a request past the data counts even when it brings nothing. The
    // size is capped at 1 GiB so that a huge one does not wrap the sum.
    source.furthest = std::max<uint64_t>(source.furthest, offset + std::min<uint64_t>(size, 1u << 30));
    return source.answer(source.calls++, offset, buffer, size, got);
}

// Copies what the file holds at `offset`, up to `size` bytes; how many.
std::size_t CopyAt(const Bytes& file, uint64_t offset, void* buffer, size_t size) {
    // An offset past the end gives 0 bytes and keeps the subtraction below from wrapping.
    if (offset >= file.size()) {
        return 0;
    }
    const std::size_t take = std::min<std::size_t>(size, static_cast<std::size_t>(file.size() - offset));
    std::memcpy(buffer, file.data() + offset, take);
    return take;
}

TEST_P(EveryEntry, CallbacksThatClaimMoreThanAskedAreHeldToWhatWasAsked) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    for (const size_t claim : {size_t{1}, size_t{4096}, std::numeric_limits<size_t>::max()}) {
        OddSource odd{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                          // A full answer is overstated by `claim`: 4096 bytes asked and a claim
                          // of 1 report 4097. The sum is held at the largest size_t so that it
                          // does not wrap to a small, believable number. A short answer is told
                          // truthfully, because it marks where the data ends.
                          const std::size_t copied = CopyAt(test.file, offset, buffer, size);
                          // more than asked, never past the data
                          *got = copied < size ? copied : size + std::min(claim, std::numeric_limits<size_t>::max() - size);
                          return 0;
                      }};
        std::string text;
        const holvane_source source{test.file.size(), ReadOdd, &odd};
        const holvane_sink sink{AppendTo, &text};
        // A library that trusted the count would go on past its own buffer or skip data; the same
        // result and text as Bitmap2Txt show that it did neither.
        ASSERT_EQ(holvane_draw(&source, &sink, nullptr), expected.result) << "claiming " << claim << " more";
        if (expected.result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(text, expected.text);
        }
    }
}

TEST_P(EveryEntry, AReadThatFailsAtAnyCallFailsOnTheBitmapSide) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    for (const uint64_t length : {static_cast<uint64_t>(test.file.size()), static_cast<uint64_t>(HOLVANE_LENGTH_UNKNOWN)}) {
        // Short reads, so that there are many calls to fail.
        const auto reads = [&](std::size_t failAt) {
            // `failAt` is captured by value, because this function outlives the call of `reads`
            // that made it.
            return [&test, failAt](std::size_t call, uint64_t offset, void* buffer, size_t size, size_t* got) {
                *got = 0;
                // The comma expression sets `got` and then yields 0; at the chosen call `got`
                // stays 0 and the answer is 1.
                return call == failAt ? 1 : (*got = CopyAt(test.file, offset, buffer, std::min<size_t>(size, 5000)), 0);
            };
        };
        // No call has the largest possible number, so this run never fails and its `calls` says
        // how many reads there are to break.
        OddSource clean{&test.file, reads(std::numeric_limits<std::size_t>::max())};
        std::string text;
        const holvane_source counted{length, ReadOdd, &clean};
        const holvane_sink sink{AppendTo, &text};
        ASSERT_EQ(holvane_draw(&counted, &sink, nullptr), expected.result);
        // The source answers alike each time, so the reads come in the same order and read
        // `failAt` is reached in each run.
        for (std::size_t failAt = 0; failAt < clean.calls; ++failAt) {
            OddSource failing{&test.file, reads(failAt)};
            // The sink points at this one string, so what the run before wrote has to go first.
            text.clear();
            holvane_draw_report report = EmptyReport();
            const holvane_draw_options options = OptionsWith(&report);
            const holvane_source source{length, ReadOdd, &failing};
            ASSERT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_CALLBACK_FAILED) << "read " << failAt << " failed";
            EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
            // A callback's own return value is not an errno, so none is reported.
            EXPECT_EQ(report.system_error, 0);
            EXPECT_EQ(failing.calls, failAt + 1) << "read on after a failed read";
            // Blocks written before the failure stay with the caller, and must be the start of the
            // right text. When no text was due, this asks that nothing else came out.
            EXPECT_TRUE(expected.text.substr(0, text.size()) == text) << "not the start of the text";
        }
    }
}

// Data that ends before its length (a file that shrank), at whatever
// offset, is taken as Bitmap2Txt takes a file cut there, or as malformed;
// data past the length is never asked for.
TEST_P(EveryEntry, DataThatEndsBeforeOrGoesPastItsLength) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    // Small pictures are cut at each offset they have; the limit of 300 keeps the wide one from
    // being drawn once for each of its bytes.
    const std::size_t ends = std::min<std::size_t>(test.file.size(), 300);
    for (std::size_t end = 0; end < ends; ++end) {
        OddSource shrunk{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                             *got = offset < end ? CopyAt(test.file, offset, buffer, std::min<size_t>(size, static_cast<size_t>(end - offset))) : 0;
                             return 0;
                         }};
        std::string text;
        // The source still promises the full length, which is what sets this apart from a shorter
        // file.
        const holvane_source source{test.file.size(), ReadOdd, &shrunk};
        const holvane_sink sink{AppendTo, &text};
        // A file on disk that really ends at `end`, as the measure for the promise that was not
        // kept.
        const Drawn cut = ThroughBitmap2Txt(Bytes(test.file.begin(), test.file.begin() + static_cast<std::ptrdiff_t>(end)));
        // Or malformed, where the file's own end would have ended the data.
        const int result = holvane_draw(&source, &sink, nullptr);
        ASSERT_TRUE(result == cut.result || result == HOLVANE_BITMAP_MALFORMED)
            << "data ending at " << end << ": " << result << ", not " << cut.result;
        if (result == HOLVANE_TEXT_WRITTEN) {
            // A text is accepted here only if the cut file gave one too: the check above lets
            // through the cut file's own result or malformed, and nothing else.
            EXPECT_EQ(text, cut.text) << "data ending at " << end;
        }
    }
    Bytes longer = test.file;
    // The opposite case: 5000 bytes more than promised, all readable, so a read past the length
    // would succeed and show only in `furthest`.
    longer.resize(longer.size() + 5000, 0x55);
    OddSource grown{&longer, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                        *got = CopyAt(longer, offset, buffer, size);
                        return 0;
                    }};
    std::string text;
    const holvane_source source{test.file.size(), ReadOdd, &grown};
    const holvane_sink sink{AppendTo, &text};
    EXPECT_EQ(holvane_draw(&source, &sink, nullptr), expected.result);
    EXPECT_EQ(text, expected.result == HOLVANE_TEXT_WRITTEN ? expected.text : text);
    EXPECT_LE(grown.furthest, test.file.size());
}

// A length near the top of the range, with the data ending where it ends:
// the same as a stream, and no offset wraps round.
TEST_P(EveryEntry, LengthsNearTheTopOfTheRange) {
    const Case& test = GetParam();
    const Drawn stream = [&] {
        OddSource plain{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                            *got = CopyAt(test.file, offset, buffer, size);
                            return 0;
                        }};
        std::string text;
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadOdd, &plain};
        const holvane_sink sink{AppendTo, &text};
        // Braces evaluate their parts from left to right, so the draw has filled `text` before it
        // is copied into the result.
        return Drawn{holvane_draw(&source, &sink, nullptr), text};
    }();
    // Adding a block size to an offset near the first two would wrap round 64 bits; 2^63 and 2^32
    // do the same to a signed or a 32-bit number.
    for (const uint64_t length : {UINT64_MAX - 1, UINT64_MAX - 4096, uint64_t{1} << 63, uint64_t{1} << 32}) {
        OddSource plain{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                            // Asking exactly at the end is allowed, as that is how the end is
                            // found. Anything further means that the library believed the length
                            // over the short answer.
                            EXPECT_LE(offset, test.file.size()) << "asked far past the data";
                            *got = CopyAt(test.file, offset, buffer, size);
                            return 0;
                        }};
        std::string text;
        const holvane_source source{length, ReadOdd, &plain};
        const holvane_sink sink{AppendTo, &text};
        EXPECT_EQ(holvane_draw(&source, &sink, nullptr), stream.result) << "length " << length;
        EXPECT_EQ(text, stream.text) << "length " << length;
    }
}

TEST(Callbacks, AWriteThatFailsAtAnyBlockFailsOnTheTextSideAndStops) {
    // 2500 lines of 1001 bytes: two blocks of about 1 MiB and a last one.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(2500, std::vector<Rgb>(1000, Rgb{1, 2, 3})));
    const Drawn expected = ThroughBitmap2Txt(file);
    ASSERT_EQ(expected.result, HOLVANE_TEXT_WRITTEN);
    ShortReads reads{&file, 1u << 20, 0, 0};
    // Rounds up to whole MiB: 2502500 bytes are two full ones and a rest, so 3. The assertion
    // below stops the test if the picture no longer gives that number.
    const std::size_t blocks = (expected.text.size() + (1u << 20) - 1) >> 20;
    ASSERT_EQ(blocks, 3u);
    for (std::size_t left = 0; left < blocks; ++left) {
        FailingWrites writes{static_cast<int>(left), {}};
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        const holvane_source source{file.size(), ReadShort, &reads};
        const holvane_sink sink{WriteThenFail, &writes};
        EXPECT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_CALLBACK_FAILED) << "block " << left;
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
        EXPECT_EQ(report.system_error, 0);
        // `left` writes succeed and one fails, which brings the count to -1; each further write
        // would take it lower.
        EXPECT_EQ(writes.left, -1) << "a write after the failed one, block " << left;
        // A block may fall short of 1 MiB by up to one line of 1001 bytes, so two blocks hold at
        // least 2 * 1047575 = 2095150 bytes.
        EXPECT_GE(writes.text.size(), left * ((1u << 20) - 1001)) << "blocks before the failed one, block " << left;
        EXPECT_TRUE(writes.text == expected.text.substr(0, writes.text.size())) << "not the text's start, block " << left;
    }
}

// ---- Memory.

TEST(Memory, AnAllocationThatFailsGivesNoMemoryAndLeavesNothing) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(30, std::vector<Rgb>(20, Rgb{1, 2, 3})));
    const Drawn expected = ThroughBitmap2Txt(file);
    // Clears what was recorded up to now, so that the value taken after the draw is the draw's
    // own.
    TakeLargestAllocation();
    char* text = nullptr;
    size_t length = 0;
    ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, nullptr), HOLVANE_TEXT_WRITTEN);
    holvane_free(text);
    // Nothing was recorded although a text was made, so the limits below would not reach the
    // library and the loop would prove nothing.
    if (TakeLargestAllocation() == 0) {
        GTEST_SKIP() << "the library's allocations are its own runtime's (linked in statically)";
    }
    // Permits 0 allocations, then 1, then 2, so each pass fails one step further on. The loop has
    // no bound of its own: it ends with the first draw that gets all it needs.
    for (long permitted = 0;; ++permitted) {
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        FailAllocationsAfter(permitted);
        const int result = holvane_draw_memory(file.data(), file.size(), &text, &length, &options);
        // Lifted before anything is checked, since the assertions and strings below allocate too.
        FailAllocationsAfter(-1);
        if (result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(std::string(text, length), expected.text);
            holvane_free(text);
            break;
        }
        ASSERT_EQ(result, HOLVANE_NO_MEMORY) << permitted << " allocations permitted";
        // On the first pass `text` still has the address freed above, so it is null only if the
        // failing call cleared it.
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(report.result, HOLVANE_NO_MEMORY);
        // Running out of memory is neither the bitmap's fault nor the text's.
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_NONE);
    }
}

// ---- Descriptors.

// The signal state of the calling thread: what the library must leave as
// it found it.
struct SignalState {
    sigset_t mask;
    sigset_t pending;
};

SignalState SignalsNow() {
    SignalState state;
    // With a null new set this only reads the mask, and the first argument has no effect.
    pthread_sigmask(SIG_SETMASK, nullptr, &state.mask);
    sigpending(&state.pending);
    return state;
}

void ExpectSignalsAsBefore(const SignalState& before, const char* what) {
    const SignalState after = SignalsNow();
    // Goes signal by signal, because sigset_t has no comparison of its own; NSIG is one more than
    // the highest number.
    for (int signal = 1; signal < NSIG; ++signal) {
        EXPECT_EQ(sigismember(&after.mask, signal), sigismember(&before.mask, signal)) << what << ": mask of " << signal;
        EXPECT_EQ(sigismember(&after.pending, signal), sigismember(&before.pending, signal))
            << what << ": pending " << signal;
    }
}

struct DescriptorRow {
    const char* name;
    // Functions and not descriptors, because each row gets a new folder that does not exist when
    // the table is built.
    std::function<int(const std::filesystem::path& dir)> bitmap;
    std::function<int(const std::filesystem::path& dir)> text;
    int result;
    int side;
    int error;
};

TEST(Descriptors, ThatCannotBeReadOrWrittenAreRefusedWithTheirError) {
    const auto open = [](const char* name, int flags) {
        return [=](const std::filesystem::path& dir) { return ::open((dir / name).c_str(), flags | O_CLOEXEC); };
    };
    const auto closed = [](const std::filesystem::path&) {
        // A low number would be handed out again by the row's next open: if 5 were closed here,
        // the text could become 5 and the bitmap would no longer be a closed descriptor. Asking
        // for 900 or above avoids that.
        const int descriptor = ::fcntl(0, F_DUPFD_CLOEXEC, 900);  // above those the row opens
        ::close(descriptor);
        return descriptor;
    };
    int sockets[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // A duplicate each time, so the row can close its own and leave the pair open.
    const auto socket = [&](const std::filesystem::path&) { return ::dup(sockets[0]); };
    const auto none = [](const std::filesystem::path&) { return -1; };
    const DescriptorRow rows[] = {
        {"no bitmap", none, open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, EBADF},
        {"a closed bitmap", closed, open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, EBADF},
        {"a directory as bitmap", open(".", O_RDONLY), open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED,
         HOLVANE_SIDE_BITMAP, EISDIR},
        {"a socket as bitmap", socket, open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, ESPIPE},
        {"a bitmap opened to write", open("in.bmp", O_WRONLY), open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED,
         HOLVANE_SIDE_BITMAP, EBADF},
        {"no text", open("in.bmp", O_RDONLY), none, HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_SIDE_TEXT, EBADF},
        {"a closed text", open("in.bmp", O_RDONLY), closed, HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_SIDE_TEXT, EBADF},
        {"a text opened to read", open("in.bmp", O_RDONLY), open("out.txt", O_RDONLY), HOLVANE_TEXT_NOT_WRITTEN,
         HOLVANE_SIDE_TEXT, EBADF},
        {"a directory as text", open("in.bmp", O_RDONLY), open(".", O_RDONLY), HOLVANE_TEXT_NOT_WRITTEN,
         HOLVANE_SIDE_TEXT, EBADF},
    };
    const Bytes file = BlackWhite();
    for (const DescriptorRow& row : rows) {
        TempDir dir;
        WriteFile(dir.path / "in.bmp", file);
        WriteFile(dir.path / "out.txt", Bytes{'k', 'e', 'p', 't'});
        const int bitmap = row.bitmap(dir.path);
        const int text = row.text(dir.path);
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        // Taken right before the draw and compared right after it, so that nothing but the library
        // lies between the two.
        const SignalState before = SignalsNow();
        EXPECT_EQ(holvane_draw_fd(bitmap, text, &options), row.result) << row.name;
        ExpectSignalsAsBefore(before, row.name);
        EXPECT_EQ(report.failed_side, row.side) << row.name;
        EXPECT_EQ(report.system_error, row.error) << row.name << ": " << std::strerror(report.system_error);
        // A refused call must leave both files as they were, whichever side was at fault.
        EXPECT_EQ(ReadFile(dir.path / "in.bmp"), std::string(file.begin(), file.end())) << row.name;
        EXPECT_EQ(ReadFile(dir.path / "out.txt"), "kept") << row.name;
        for (const int descriptor : {bitmap, text}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }
    ::close(sockets[0]);
    ::close(sockets[1]);
}

// The text goes where the descriptor stands, and leaves it after the text;
// after O_APPEND, at the end whatever the position.
TEST(Descriptors, TheTextGoesAtTheDescriptorsOwnPosition) {
    const Bytes file = BlackWhite();
    struct Row {
        int flags;
        off_t position;
        std::string after;
        off_t positionAfter;
    };
    // The text is the 3 bytes "# \n", laid over ten digits. At 4 it replaces 4, 5 and 6 and leaves
    // the position at 7. At 12 it starts two bytes past the end, and the gap reads as zeros, so
    // the string needs its length of 15 spelled out. With O_APPEND the position of 2 is ignored
    // and the text ends at 13.
    const Row rows[] = {{O_WRONLY, 0, "# \n3456789", 3},
                        {O_WRONLY, 4, "0123# \n789", 7},
                        {O_WRONLY, 9, "012345678# \n", 12},
                        {O_WRONLY, 12, std::string("0123456789\0\0# \n", 15), 15},
                        {O_WRONLY | O_APPEND, 2, "0123456789# \n", 13}};
    for (const Row& row : rows) {
        TempDir dir;
        WriteFile(dir.path / "in.bmp", file);
        WriteFile(dir.path / "out.txt", Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
        const int text = ::open((dir.path / "out.txt").c_str(), row.flags);
        ASSERT_EQ(::lseek(text, row.position, SEEK_SET), row.position);
        EXPECT_EQ(holvane_draw_fd(bitmap, text, nullptr), HOLVANE_TEXT_WRITTEN);
        // A caller that writes on through the same descriptor continues right after the text.
        EXPECT_EQ(::lseek(text, 0, SEEK_CUR), row.positionAfter);
        EXPECT_EQ(ReadFile(dir.path / "out.txt"), row.after) << "at " << row.position;
        ::close(bitmap);
        ::close(text);
    }
}

// Writing the text into the bitmap would destroy it while it is read: a
// text descriptor that is the bitmap's file, however it was opened, is
// refused before anything is read or written, as Bitmap2Txt refuses a text
// path that names the bitmap.
TEST(Descriptors, ATextThatIsTheBitmapIsRefusedAndTheBitmapKept) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(40, std::vector<Rgb>(40, Rgb{1, 2, 3})));
    struct Row {
        const char* name;
        std::function<std::pair<int, int>(const std::filesystem::path&)> open;
    };
    const auto at = [](const std::filesystem::path& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC); };
    const Row rows[] = {
        {"one descriptor", [&](const auto& dir) {
             const int both = at(dir / "in.bmp", O_RDWR);
             // The same number twice, the simplest case; the others have different numbers and
             // need the files themselves compared.
             return std::pair{both, both};
         }},
        {"a duplicate", [&](const auto& dir) {
             const int both = at(dir / "in.bmp", O_RDWR);
             return std::pair{both, ::dup(both)};
         }},
        {"opened again to append", [&](const auto& dir) {
             // Two separate opens share neither a number nor a position, only the file behind
             // them.
             return std::pair{at(dir / "in.bmp", O_RDONLY), at(dir / "in.bmp", O_WRONLY | O_APPEND)};
         }},
        {"through a hard link", [&](const auto& dir) {
             // Here even the names differ, so comparing paths would not find it out.
             std::filesystem::create_hard_link(dir / "in.bmp", dir / "link.txt");
             return std::pair{at(dir / "in.bmp", O_RDONLY), at(dir / "link.txt", O_WRONLY)};
         }},
    };
    for (const Row& row : rows) {
        TempDir dir;
        WriteFile(dir.path / "in.bmp", file);
        const auto [bitmap, text] = row.open(dir.path);
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        EXPECT_EQ(holvane_draw_fd(bitmap, text, &options), HOLVANE_TEXT_NOT_WRITTEN) << row.name;
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT) << row.name;
        // A header size of 0 shows that the refusal came before the bitmap was read.
        EXPECT_EQ(report.header_size, 0u) << row.name << ": read before refusing";
        EXPECT_TRUE(ReadFile(dir.path / "in.bmp") == std::string(file.begin(), file.end())) << row.name << ": bitmap changed";
        ::close(bitmap);
        // The first row has one descriptor in both places, which must be closed only once.
        if (text != bitmap) {
            ::close(text);
        }
    }
}

TEST(Descriptors, AFileSizeLimitIsAFailedWriteWithoutASignal) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(40, std::vector<Rgb>(40, Rgb{1, 2, 3})));
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    // The text is 40 lines of 41 bytes, 1640 in all, against a limit of 1000. From 0 a part fits
    // before a write fails; from 1000 and from 5000 not one byte does.
    for (const off_t position : {off_t{0}, off_t{1000}, off_t{5000}}) {
        const int text = ::open((dir.path / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(::lseek(text, position, SEEK_SET), position);
        rlimit limited = original;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again without special rights.
        limited.rlim_cur = 1000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        const SignalState before = SignalsNow();
        // Kept in a variable so that the limit can be restored before any check runs; otherwise
        // the test's own output to a file could hit it.
        const int result = holvane_draw_fd(bitmap, text, &options);
        ::setrlimit(RLIMIT_FSIZE, &original);
        // Going over the limit raises SIGXFSZ, which ends the process by default and so must not
        // be left pending or delivered.
        ExpectSignalsAsBefore(before, "file size limit");
        EXPECT_EQ(result, HOLVANE_TEXT_NOT_WRITTEN) << "from " << position;
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
        EXPECT_EQ(report.system_error, EFBIG);
        ::close(text);
    }
    ::close(bitmap);
}

TEST(Descriptors, ANonBlockingPipeWithASlowReaderGetsTheWholeText) {
    // The text is 300 lines of 501 bytes, 150300 in all, more than the 64 KiB a Linux pipe holds
    // by default, so the writer finds it full.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(300, std::vector<Rgb>(500, Rgb{90, 20, 200})));
    const Drawn expected = ThroughBitmap2Txt(file);
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Set on the write end only: the reader still blocks, so its loop does not mistake an empty
    // pipe for the end.
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
    std::string read;
    std::thread reader([&] {
        char block[16384];
        ssize_t got = 0;
        while ((got = ::read(pipeEnds[0], block, sizeof block)) > 0) {
            read.append(block, static_cast<std::size_t>(got));
            ::usleep(500);
        }
    });
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    // A full pipe answers EAGAIN, which the library has to wait out rather than report as a failed
    // write.
    EXPECT_EQ(holvane_draw_fd(bitmap, pipeEnds[1], nullptr), HOLVANE_TEXT_WRITTEN);
    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);
    ::close(bitmap);
    EXPECT_TRUE(read == expected.text) << read.size() << " of " << expected.text.size() << " bytes";
}

// A reader that goes mid-way, through a pipe and a socket, blocking or not,
// with the caller's own signal state kept: a SIGPIPE of the caller's that
// was pending before stays pending.
TEST(Descriptors, AReaderThatGoesMidwayIsAFailedWriteAndTheSignalStateIsKept) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(1200, std::vector<Rgb>(1000, Rgb{1, 2, 3})));
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    // One descriptor serves all eight combinations, so a draw must not depend on where the one
    // before it left off.
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    for (const bool socket : {false, true}) {
        for (const bool nonBlocking : {false, true}) {
            for (const bool callersPending : {false, true}) {
                int ends[2];
                ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends), 0);
                if (nonBlocking) {
                    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
                }
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                sigset_t callers;
                if (callersPending) {
                    // Blocked first, so that the signal sent to this thread below stays pending
                    // and does not end the process.
                    pthread_sigmask(SIG_BLOCK, &pipeSignal, &callers);
                    pthread_kill(pthread_self(), SIGPIPE);
                }
                std::thread reader([&] {
                    char block[4096];
                    std::size_t total = 0;
                    ssize_t got = 0;
                    // Leaves after about 100000 of 1201200 bytes, so the writer is still at work
                    // when the other end closes.
                    while (total < 100000 && (got = ::read(ends[0], block, sizeof block)) > 0) {
                        total += static_cast<std::size_t>(got);
                    }
                    ::close(ends[0]);
                });
                holvane_draw_report report = EmptyReport();
                const holvane_draw_options options = OptionsWith(&report);
                // Taken after the caller's signal was raised, so a pending SIGPIPE belongs to the
                // state that has to be kept.
                const SignalState before = SignalsNow();
                EXPECT_EQ(holvane_draw_fd(bitmap, ends[1], &options), HOLVANE_TEXT_NOT_WRITTEN);
                ExpectSignalsAsBefore(before, socket ? "socket" : "pipe");
                reader.join();
                EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
                EXPECT_EQ(report.system_error, EPIPE);
                ::close(ends[1]);
                if (callersPending) {
                    const timespec noWait{};
                    // Takes the caller's signal back without waiting, and fails if the library
                    // swallowed it together with its own. This must come before the mask is
                    // restored, or unblocking would deliver the signal and end the process.
                    EXPECT_EQ(sigtimedwait(&pipeSignal, nullptr, &noWait), SIGPIPE);
                    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
                }
            }
        }
    }
    ::close(bitmap);
}

// ---- Threads.

TEST(Entries, FromManyThreadsAtOnce) {
    const std::vector<Case> corpus = Corpus();
    std::vector<Drawn> expected;
    for (const Case& test : corpus) {
        // The references are made before a thread starts, so they cannot suffer from the faults
        // that the test looks for.
        expected.push_back(ThroughBitmap2Txt(test.file));
    }
    TempDir dir;
    for (std::size_t index = 0; index < corpus.size(); ++index) {
        WriteFile(dir.path / (std::to_string(index) + ".bmp"), corpus[index].file);
    }
    std::vector<std::thread> threads;
    // One counter for each thread, so they need no lock; they are read after the joins.
    std::vector<int> faults(16, 0);
    for (std::size_t thread = 0; thread < faults.size(); ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 10; ++round) {
                for (std::size_t index = 0; index < corpus.size(); ++index) {
                    const Case& test = corpus[index];
                    char* text = nullptr;
                    size_t length = 0;
                    const int memory = holvane_draw_memory(test.file.data(), test.file.size(), &text, &length, nullptr);
                    // Adds 1 for a mismatch. The text is looked at only after a success, since
                    // `text` is null otherwise.
                    faults[thread] += memory != expected[index].result ||
                                      (memory == HOLVANE_TEXT_WRITTEN && std::string(text, length) != expected[index].text);
                    holvane_free(text);
                    // Answers of at most 777 bytes make many calls for a picture, which gives the
                    // threads more chances to interleave. The reading state is the thread's own
                    // and the bytes are only read.
                    ShortReads reads{&test.file, 777, 0, 0};
                    std::string streamed;
                    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
                    const holvane_sink sink{AppendTo, &streamed};
                    const int callbacks = holvane_draw(&source, &sink, nullptr);
                    faults[thread] += callbacks != expected[index].result ||
                                      (callbacks == HOLVANE_TEXT_WRITTEN && streamed != expected[index].text);
                    const std::filesystem::path out = dir.path / (std::to_string(thread) + ".txt");
                    const int bitmap = ::open((dir.path / (std::to_string(index) + ".bmp")).c_str(), O_RDONLY);
                    // The thread's file is used again for each picture, so it has to be emptied or
                    // a longer text would show behind a shorter one.
                    const int written = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    const int descriptors = holvane_draw_fd(bitmap, written, nullptr);
                    ::close(bitmap);
                    ::close(written);
                    faults[thread] += descriptors != expected[index].result ||
                                      (descriptors == HOLVANE_TEXT_WRITTEN && ReadFile(out) != expected[index].text);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Counts the threads without a fault and wants all 16.
    EXPECT_EQ(std::count(faults.begin(), faults.end(), 0), static_cast<long>(faults.size()));
}

}  // namespace
}  // namespace holvane::testing

namespace holvane::testing {
namespace {

TEST(Messages, TheLibrarysAreTheHeadersSentences) {
    for (const int32_t result : {999, 234, 1, 2, 3, 4, 5, 6, 8, 9, 10, 0, 7, -1, 1000}) {
        // Compares the characters and not the pointers, as the two functions may return different
        // copies of a sentence.
        EXPECT_STREQ(holvane_message(result), holvane_result_message(result)) << "result " << result;
    }
}

}  // namespace
}  // namespace holvane::testing

namespace holvane::testing {
namespace {

// A pipe whose writer has sent `bytes` and holds it open: a read at its end
// would wait, so the test notes it instead.
struct HeldOpenPipe {
    Bytes bytes;
    // Set by a read that starts at or past the end. A read that only crosses the end gets the
    // bytes there are, as from a real pipe, and does not count.
    bool waited = false;
};

int ReadHeldOpen(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& pipe = *static_cast<HeldOpenPipe*>(context);
    *got = 0;
    if (offset >= pipe.bytes.size()) {
        // A real pipe would hang the test here. Noting it and answering with the end lets the draw
        // finish and the check below name the row.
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
    // In the second row index 0 is black and 1 is white, so 0, 1, 1 gives '#' and two spaces. The
    // signature is only 6 bytes long, so the library has to turn it down without waiting for the
    // rest of a header.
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
        // Shorter data gives a shorter head: all 6 bytes of the signature, but 16 of a bitmap.
        const std::size_t head = std::min<std::size_t>(row.bytes.size(), 16);
        EXPECT_EQ(Bytes(report.head, report.head + report.head_length), Bytes(row.bytes.begin(), row.bytes.begin() + static_cast<std::ptrdiff_t>(head))) << row.name;
    }
}

}  // namespace
}  // namespace holvane::testing

namespace holvane::testing {
namespace {

TEST(Stream, RunLengthDataIsNotReadPastItsEndOfBitmap) {
    const std::vector<std::vector<std::uint8_t>> rows = {{0, 0, 15, 15, 15}, {15, 0, 0, 15, 9}, {3, 3, 3, 3, 3}};
    const Bytes bitmap = PictureRle8(GreyPalette(16), rows);
    const auto dataSize = static_cast<std::uint32_t>(EncodeRle8(rows).size());
    for (const std::uint32_t sizeImage : {dataSize, 0u}) {
        Bytes stream = bitmap;
        // Offset 34 is the size of the pixel data, 14 bytes of file header and 20 more. A writer
        // may leave it 0 for some bitmaps, and then only the end-of-bitmap code tells where the
        // data stops.
        Put32(stream, 34, sizeImage);
        const std::size_t length = stream.size();
        stream.resize(length + 100000, 0);  // what follows on the pipe: endless ends of line
        ShortReads reads{&stream, 1u << 20, 0, 0};
        std::string text;
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
        const holvane_sink sink{AppendTo, &text};
        ASSERT_EQ(holvane_draw(&source, &sink, nullptr), HOLVANE_TEXT_WRITTEN) << "biSizeImage " << sizeImage;
        // Indexes 0, 3, 9 and 15 are '#', 'H', ';' and space, so the second row, 15, 0, 0, 15, 9,
        // reads " ## ;".
        EXPECT_EQ(text, "##   \n ## ;\nHHHHH\n") << "biSizeImage " << sizeImage;
        // Allows nothing past the bitmap, unlike the tests above with their 8192 bytes. The source
        // would hand over up to 1 MiB, so the library itself has to ask for no more than the data
        // is sure to hold.
        EXPECT_LE(reads.furthest, length) << "biSizeImage " << sizeImage << ": read past the end of bitmap";
    }
}

}  // namespace
}  // namespace holvane::testing
