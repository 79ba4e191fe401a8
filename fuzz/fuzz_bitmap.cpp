// Fuzz target: parses and draws any bytes from memory, and checks what the
// library promises about the result, not only that nothing crashed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "convert/bitmap_parser.h"
#include "convert/rle8_decoder.h"
#include "holvane/bmp2txt.h"
#include "platform/memory.h"
#include "support/conversion.h"

namespace {

[[noreturn]] void Broken(const char* invariant, int result, std::size_t textSize) {
    std::fprintf(stderr, "broken invariant: %s (result %d, %zu bytes of text)\n", invariant, result, textSize);
    std::abort();
}

void Check(bool holds, const char* invariant, const holvane::testing::Rendered& rendered) {
    if (!holds) {
        Broken(invariant, rendered.result, rendered.text.size());
    }
}

std::int64_t FieldI32(const std::uint8_t* data, std::size_t size, std::size_t at) {
    if (at + 4 > size) {
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | data[at + static_cast<std::size_t>(i)];
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using holvane::testing::Rendered;
    holvane::platform::testing::TakeLargestAllocation();
    const Rendered rendered = holvane::testing::RenderFromMemory(std::span(data, size));
    const int result = rendered.result;
    // The documented bound: the largest buffer is the input's copy, a row
    // window within it, an RLE8 grid of at most 256 pixels a byte plus 1 MiB,
    // or one of the fixed 128 KiB ones.
    const std::uint64_t allocationBound = holvane::kRle8PixelsPerByte * size + holvane::kRle8PixelFloor;
    Check(holvane::platform::testing::TakeLargestAllocation() <= allocationBound,
          "no allocation beyond the documented bound", rendered);
    Check(result == HOLVANE_TEXT_WRITTEN || result == HOLVANE_NOT_DRAWN || result == HOLVANE_BITMAP_MALFORMED ||
              result == HOLVANE_NOT_A_BMP || result == HOLVANE_BAD_BIT_COUNT || result == HOLVANE_NO_MEMORY,
          "the result is a documented value that a conversion from memory can give", rendered);
    if (result != HOLVANE_TEXT_WRITTEN) {
        Check(rendered.text.empty(), "no text unless the result is 999", rendered);
        return 0;
    }
    // 999: one line per row, each of max(width, 0) characters of the ramp.
    const bool core = FieldI32(data, size, 14) == 12;
    const std::int64_t width = core ? (data[18] | data[19] << 8) : FieldI32(data, size, 18);
    const std::int64_t height = core ? (data[20] | data[21] << 8) : FieldI32(data, size, 22);
    const std::int64_t rows = height < 0 ? -height : height;
    const std::size_t lineLength = static_cast<std::size_t>(width > 0 ? width : 0) + 1;
    Check(rendered.text.size() == static_cast<std::size_t>(rows) * lineLength, "the text has rows x (width + 1) bytes",
          rendered);
    // Bounded by the input: a pixel takes at least a byte, or an RLE8 share of one.
    const std::uint64_t pixelBound = holvane::kRle8PixelsPerByte * size + holvane::kRle8PixelFloor;
    Check(static_cast<std::uint64_t>(rows) * (lineLength - 1) <= pixelBound, "the picture is bounded by the input size",
          rendered);
    static const auto inRamp = [] {
        std::array<bool, 256> table{};
        for (char c : std::string_view("#M@HX$%+/;:=-,. ")) {
            table[static_cast<unsigned char>(c)] = true;
        }
        return table;
    }();
    if (lineLength == 1) {
        // Millions of empty lines are cheap to make: compare them a block at a time.
        static const std::string newlines(1 << 16, '\n');
        for (std::size_t at = 0; at < rendered.text.size(); at += newlines.size()) {
            const std::size_t length = std::min(newlines.size(), rendered.text.size() - at);
            Check(std::memcmp(rendered.text.data() + at, newlines.data(), length) == 0, "empty lines only", rendered);
        }
        return 0;
    }
    for (std::size_t lineStart = 0; lineStart < rendered.text.size(); lineStart += lineLength) {
        const char* line = rendered.text.data() + lineStart;
        Check(line[lineLength - 1] == '\n', "every line ends with a newline", rendered);
        for (std::size_t x = 0; x + 1 < lineLength; ++x) {
            Check(inRamp[static_cast<unsigned char>(line[x])], "every character is from the ramp", rendered);
        }
    }
    return 0;
}
