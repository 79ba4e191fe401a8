// Fuzz target: draws any bytes through the decoder that ships, and checks
// what the library promises about the result, not only that nothing
// crashed. The last byte also chooses a window size and a read size, so
// that window edges, requests spanning windows and short reads are fuzzed:
// the text must not depend on them. The byte before it chooses the
// settings: every kind or Bitmap2Txt's, inverted or not, and a size.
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

// Pictures of more characters than this are drawn within a bound of 64 x
// 64, so that a tiny RLE file claiming a huge picture stays quick to check.
constexpr std::int64_t kLargestExactText = 1 << 22;

holvane::DrawSettings SettingsFor(std::uint8_t choice, std::int64_t width, std::int64_t rows) {
    holvane::DrawSettings settings;
    settings.allKinds = (choice & 1) != 0;
    settings.invert = (choice & 2) != 0;
    const std::uint32_t side = 1 + (choice >> 4) * 5u;
    switch (choice >> 2 & 3) {
        case 1: settings.width = side; break;
        case 2: settings.height = side; break;
        case 3: settings.width = side; settings.height = 1 + (choice >> 4); break;
        default: break;
    }
    if (std::max<std::int64_t>(width, 1) * rows > kLargestExactText) {
        settings.maxWidth = settings.maxHeight = 64;
    } else if (settings.width != 0 || settings.height != 0) {
        // A side derived from the other can be far larger than the picture.
        settings.maxWidth = settings.maxHeight = 300;
    }
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using holvane::testing::Rendered;
    const bool core = FieldI32(data, size, 14) == 12;
    const std::int64_t width = core ? (size >= 20 ? data[18] | data[19] << 8 : 0) : FieldI32(data, size, 18);
    const std::int64_t height = core ? (size >= 22 ? data[20] | data[21] << 8 : 0) : FieldI32(data, size, 22);
    const std::int64_t rows = height < 0 ? -height : height;
    const holvane::DrawSettings settings = SettingsFor(size >= 2 ? data[size - 2] : 0, width, rows);
    const bool exact = settings.width == 0 && settings.height == 0 && settings.maxWidth == 0;

    holvane::testing::TakeLargestAllocation();
    holvane::testing::MemoryBytes whole = holvane::testing::Unchanged(std::span(data, size));
    holvane::DecodeFacts facts;
    const Rendered rendered = holvane::testing::RenderWithSettings(whole, settings, facts);
    const int result = rendered.result;
    // The documented bound: a row window within the input, 16 bytes a row
    // for RLE, one row of sums (6 bytes a column, 24 a character), or one of
    // the fixed buffers of 1 MiB at most.
    const std::uint64_t sums = 6 * static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) + 24 * facts.textWidth;
    const std::uint64_t allocationBound = 16 * static_cast<std::uint64_t>(rows) + sums + (1u << 20);
    Check(holvane::testing::TakeLargestAllocation() <= allocationBound, "no allocation beyond the documented bound",
          rendered);

    if (size > 0) {
        const std::uint8_t choice = data[size - 1];
        holvane::testing::MemoryBytes bytes = holvane::testing::Unchanged(std::span(data, size));
        const std::size_t readLimits[4] = {SIZE_MAX, 1, 7, 4096};
        bytes.readLimit = readLimits[choice >> 6];
        holvane::DecodeFacts windowedFacts;
        const Rendered windowed = holvane::testing::RenderWithSettings(bytes, settings, windowedFacts, 16 + (choice & 0x3F) * 5u);
        Check(windowed.result == result && windowed.text == rendered.text,
              "the window and the read size change nothing", windowed);
    }
    {
        // As a stream of unknown length: the same text, or malformed only
        // where the file is too; a stream may stop at a done last row
        // before data that the file refuses.
        holvane::testing::MemoryBytes stream{std::span(data, size), holvane::kUnknownLength};
        holvane::DecodeFacts streamFacts;
        const Rendered streamed = holvane::testing::RenderWithSettings(stream, settings, streamFacts);
        Check(streamed.result == result ? streamed.text == rendered.text
                                        : (streamed.result == HOLVANE_TEXT_WRITTEN && result == HOLVANE_BITMAP_MALFORMED) ||
                                              (streamed.result == HOLVANE_BITMAP_MALFORMED && result == HOLVANE_TEXT_WRITTEN),
              "a stream draws as the file does", streamed);
    }
    Check(result == HOLVANE_TEXT_WRITTEN || result == HOLVANE_NOT_DRAWN || result == HOLVANE_BITMAP_MALFORMED ||
              result == HOLVANE_NOT_A_BMP || result == HOLVANE_BAD_BIT_COUNT || result == HOLVANE_NO_MEMORY,
          "the result is a documented value that a conversion from memory can give", rendered);
    if (result != HOLVANE_TEXT_WRITTEN) {
        Check(rendered.text.empty(), "no text unless the result is 999", rendered);
        return 0;
    }
    // 999: textHeight lines of textWidth characters of the ramp.
    const std::string_view lineEnd(holvane::kLineEnd.data(), holvane::kLineEnd.size());
    Check(facts.sizeChosen, "the text's size is noted", rendered);
    const bool pixels = width > 0 && rows > 0;
    if (exact || !pixels) {
        Check(facts.textWidth == static_cast<std::uint64_t>(pixels ? width : 0) &&
                  facts.textHeight == static_cast<std::uint64_t>(rows),
              "a character a pixel, and one line a row", rendered);
    } else {
        auto bounded = [](std::uint32_t side, std::uint32_t bound) { return bound != 0 ? std::min(side, bound) : side; };
        Check(settings.width == 0 || facts.textWidth == bounded(settings.width, settings.maxWidth), "the width asked for",
              rendered);
        Check(settings.height == 0 || facts.textHeight == bounded(settings.height, settings.maxHeight),
              "the height asked for", rendered);
        Check(facts.textWidth >= 1 && facts.textHeight >= 1, "scaled text is never empty", rendered);
        Check(settings.maxWidth == 0 || settings.width != 0 || facts.textWidth <= settings.maxWidth + 1u,
              "within the bounds", rendered);
    }
    const std::size_t lineLength = facts.textWidth + lineEnd.size();
    Check(rendered.text.size() == static_cast<std::size_t>(facts.textHeight) * lineLength,
          "the text has (width + line end) x height bytes", rendered);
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
