// A bitmap read as a stream of unknown length is drawn as the same bytes
// are from a file, wherever its headers point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "holvane/draw.h"
#include "support/bmp_writer.h"

namespace holvane::testing {
namespace {

struct Drawn {
    int result;
    std::string text;
};

// The text is the library's allocation: it is copied by its length first and then given back
// through holvane_free. The pointer starts as null, so a call that sets no text yields an empty
// string.
Drawn FromMemory(const Bytes& file, const holvane_draw_options& options) {
    char* text = nullptr;
    size_t length = 0;
    const int result = holvane_draw_memory(file.data(), file.size(), &text, &length, &options);
    Drawn drawn{result, text != nullptr ? std::string(text, length) : std::string()};
    holvane_free(text);
    return drawn;
}

// Reports the end of the data as success with 0 bytes, and never reveals the length otherwise.
// Testing the offset first keeps the subtraction from wrapping. For a file of 62 bytes, a read of
// 2048 at offset 60 delivers 2.
int ReadStream(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    const Bytes& file = *static_cast<const Bytes*>(context);
    *got = 0;
    if (buffer != nullptr && offset < file.size()) {
        *got = std::min<size_t>(size, static_cast<size_t>(file.size() - offset));
        std::memcpy(buffer, file.data() + offset, *got);
    }
    return 0;
}

int Append(void* context, const char* bytes, size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

// The context pointer is not const, so the cast is needed; ReadStream turns it back into const
// Bytes and only reads. Text that reached the sink before a refusal is dropped, so a refused
// stream compares as empty.
Drawn FromStream(const Bytes& file, const holvane_draw_options& options) {
    std::string text;
    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadStream, const_cast<Bytes*>(&file)};
    const holvane_sink sink{Append, &text};
    const int result = holvane_draw(&source, &sink, &options);
    return {result, result == HOLVANE_TEXT_WRITTEN ? text : std::string()};
}

struct OffsetCase {
    std::string name;
    Bytes file;
    std::string text;  // what the file draws, written out
};

void PrintTo(const OffsetCase& test, std::ostream* out) { *out << test.name; }

// A 2 x 1 picture, black then white, whose bfOffBits is set to `offBits`.
Bytes BlackWhite(std::uint32_t infoSize, std::uint16_t bits, std::uint32_t compression, std::vector<std::uint32_t> masks,
                 Bytes pixels, std::uint32_t offBits) {
    // The height stays at its default of 1, so `pixels` is a single stored row.
    BmpLayout layout;
    layout.width = 2;
    layout.bitCount = bits;
    layout.compression = compression;
    layout.infoSize = infoSize;
    layout.masks = std::move(masks);
    layout.pixels = std::move(pixels);
    layout.offBits = offBits;
    return WriteBmp(layout);
}

std::vector<OffsetCase> OffsetCases() {
    // Two 3-byte pixels take 6 bytes and 2 of padding, while two 4-byte pixels fill 8 with no
    // padding. The masks pick the colours from little-endian values, so 0xFF0000 is a pixel's
    // third byte.
    const Bytes bgr = {0, 0, 0, 255, 255, 255, 0, 0};
    const Bytes bgrx = {0, 0, 0, 0, 255, 255, 255, 0};
    const std::vector<std::uint32_t> masks = {0xFF0000, 0xFF00, 0xFF};
    // 24 bits: rows at 54. Bit fields after a 40-byte header: masks at 54 to
    // 66, rows at 66.
    Bytes padded = BlackWhite(40, 24, 0, {}, bgr, 54);
    // The rows move from 54 to 54 + 3000 = 3054, and the two header fields, the rows' offset at 10
    // and the file size at 2, are set to match. Both pixels read from the filler would have one
    // colour, so a reader that ignored the offset could not draw "# ".
    padded.insert(padded.begin() + 54, 3000, 0x11);  // rows far past the first 2 KiB
    Put32(padded, 10, 3054);
    Put32(padded, 2, static_cast<std::uint32_t>(padded.size()));
    // Only the first and last cases point at their rows. The offsets 0, 30 and 61 fall inside the
    // headers or masks, 62 is the end of a 54 + 8 byte file, and 4000 and 9999 lie beyond it. In
    // all of these the rows must be taken from right after the headers.
    return {
        {"rows_where_bf_off_bits_says", BlackWhite(40, 24, 0, {}, bgr, 54), "# \n"},
        {"bf_off_bits_zero", BlackWhite(40, 24, 0, {}, bgr, 0), "# \n"},
        {"bf_off_bits_inside_the_info_header", BlackWhite(40, 24, 0, {}, bgr, 30), "# \n"},
        {"bf_off_bits_past_the_data", BlackWhite(40, 24, 0, {}, bgr, 4000), "# \n"},
        {"bf_off_bits_at_the_data_end", BlackWhite(40, 24, 0, {}, bgr, 62), "# \n"},
        {"bf_off_bits_into_the_bit_field_masks", BlackWhite(40, 32, 3, masks, bgrx, 61), "# \n"},
        {"bf_off_bits_past_the_data_with_masks", BlackWhite(40, 32, 3, masks, bgrx, 9999), "# \n"},
        {"bf_off_bits_past_the_first_two_kib", padded, "# \n"},
    };
}

class StreamOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(StreamOffsets, AStreamDrawsWhatTheFileDraws) {
    const OffsetCase& test = GetParam();
    holvane_draw_options options{};
    options.size = sizeof options;
    options.flags = HOLVANE_DRAW_ALL_KINDS;
    // A fixed line end lets the written-out texts hold on every platform.
    options.line_end = HOLVANE_LINE_END_LF;
    const Drawn file = FromMemory(test.file, options);
    // Memory and stream are each compared with the written-out text, not just with each other, so
    // an error common to both still shows.
    ASSERT_EQ(file.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(file.text, test.text) << "the file";
    const Drawn stream = FromStream(test.file, options);
    EXPECT_EQ(stream.result, HOLVANE_TEXT_WRITTEN) << "the stream";
    EXPECT_EQ(stream.text, test.text) << "the stream";
}

INSTANTIATE_TEST_SUITE_P(Offsets, StreamOffsets, ::testing::ValuesIn(OffsetCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace holvane::testing
