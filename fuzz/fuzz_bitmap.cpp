// Fuzz target: draws any bytes through the decoder that ships, and checks
// what the library promises about the result, not only that nothing
// crashed. The last byte also chooses a window size and a read size, so
// that window edges, requests spanning windows and short reads are fuzzed:
// the text must not depend on them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "convert/text_sink.h"
#include "holvane/bmp2txt.h"
#include "support/allocation_failures.h"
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
    holvane::testing::TakeLargestAllocation();
    const Rendered rendered = holvane::testing::RenderFromMemory(std::span(data, size));
    const int result = rendered.result;
    // The documented bound: the largest buffer is a row window within the
    // input, an RLE8 grid of at most 256 pixels a byte plus 1 MiB, or one of
    // the fixed 128 KiB ones.
    const std::uint64_t allocationBound = (std::uint64_t{256} * size + (1u << 20));
    Check(holvane::testing::TakeLargestAllocation() <= allocationBound, "no allocation beyond the documented bound",
          rendered);

    if (size > 0) {
        const std::uint8_t choice = data[size - 1];
        holvane::testing::MemoryBytes bytes = holvane::testing::Unchanged(std::span(data, size));
        const std::size_t readLimits[4] = {SIZE_MAX, 1, 7, 4096};
        bytes.readLimit = readLimits[choice >> 6];
        const Rendered windowed = holvane::testing::RenderFromSource(bytes, 16 + (choice & 0x3F) * 5u);
        Check(windowed.result == result && windowed.text == rendered.text,
              "the window and the read size change nothing", windowed);
    }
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
    const std::string_view lineEnd(holvane::kLineEnd.data(), holvane::kLineEnd.size());
    const std::size_t lineLength = static_cast<std::size_t>(width > 0 ? width : 0) + lineEnd.size();
    Check(rendered.text.size() == static_cast<std::size_t>(rows) * lineLength,
          "the text has rows x (width + line end) bytes", rendered);
    // Bounded by the input: a pixel takes at least a byte, or an RLE8 share of one.
    const std::uint64_t pixelBound = (std::uint64_t{256} * size + (1u << 20));
    Check(static_cast<std::uint64_t>(rows) * (lineLength - lineEnd.size()) <= pixelBound,
          "the picture is bounded by the input size", rendered);
    static const auto inRamp = [] {
        std::array<bool, 256> table{};
        for (char c : std::string_view("#M@HX$%+/;:=-,. ")) {
            table[static_cast<unsigned char>(c)] = true;
        }
        return table;
    }();
    if (lineLength == lineEnd.size()) {
        // Millions of empty lines are cheap to make: compare them a block at a time.
        static const std::string lineEnds = [&] {
            std::string block;
            for (int i = 0; i < (1 << 16); ++i) {
                block += lineEnd;
            }
            return block;
        }();
        for (std::size_t at = 0; at < rendered.text.size(); at += lineEnds.size()) {
            const std::size_t length = std::min(lineEnds.size(), rendered.text.size() - at);
            Check(std::memcmp(rendered.text.data() + at, lineEnds.data(), length) == 0, "empty lines only", rendered);
        }
        return 0;
    }
    for (std::size_t lineStart = 0; lineStart < rendered.text.size(); lineStart += lineLength) {
        const std::string_view line(rendered.text.data() + lineStart, lineLength);
        Check(line.ends_with(lineEnd), "every line ends with a line end", rendered);
        for (std::size_t x = 0; x + lineEnd.size() < lineLength; ++x) {
            Check(inRamp[static_cast<unsigned char>(line[x])], "every character is from the ramp", rendered);
        }
    }
    return 0;
}
