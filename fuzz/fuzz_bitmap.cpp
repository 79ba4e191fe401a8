// Fuzz target: draws any bytes through the decoder that ships, and checks
// what the library promises about the result, not only that nothing
// crashed. The last byte also chooses a window size and a read size, so
// that window edges, requests spanning windows and short reads are fuzzed:
// the text must not depend on them. The byte before it chooses the
// settings: every kind or Bitmap2Txt's, inverted or not, and a size; the
// one before that an output format, a colour depth, fill, half blocks and
// a ramp, whose text must carry the plain text's characters. The same
// bytes are also drawn as a caller's pixels, which must draw as the BMP of
// those pixels does.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/pixels_renderer.h"
#include "convert/text_sink.h"
#include "holvane/bmp2txt.h"
#include "holvane/draw.h"
#include "support/allocation_failures.h"
#include "support/bmp_writer.h"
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

// A format, depth, fill, half blocks and a ramp, from a byte; plain text
// when it picks none.
holvane::DrawSettings ColourFor(std::uint8_t choice, holvane::DrawSettings settings) {
    static constexpr std::string_view kRamps[] = {"", "ab", "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88", "<&>\" "};
    static constexpr unsigned kDepths[] = {24, 4, 8, 24};
    settings.format = static_cast<holvane::OutputFormat>((choice & 3) % 3);
    settings.colorDepth = kDepths[choice >> 2 & 3];
    settings.ramp = kRamps[choice >> 6];
    const bool colour = settings.format != holvane::OutputFormat::kText;
    settings.fill = colour && (choice & 0x10) != 0;
    settings.blocks = colour && (choice & 0x20) != 0;
    return settings;
}

// The characters of a colour text: its escapes (ANSI) or tags (HTML) taken out.
std::string WithoutEscapes(std::string_view text, holvane::OutputFormat format) {
    const bool html = format == holvane::OutputFormat::kHtml;
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (!html && rest.starts_with("\x1b[")) {
            i = text.find('m', i);
        } else if (html && rest.starts_with("<")) {
            i = text.find('>', i);
        } else if (html && rest.starts_with("&amp;")) {
            plain += '&';
            i += 4;
        } else if (html && (rest.starts_with("&lt;") || rest.starts_with("&gt;"))) {
            plain += rest[1] == 'l' ? '<' : '>';
            i += 3;
        } else {
            plain += text[i];
        }
        if (i == std::string_view::npos) {
            break;
        }
    }
    return plain;
}

bool AppendText(void* context, std::span<const char> bytes) {
    holvane::testing::TrackAllocations(false);
    static_cast<std::string*>(context)->append(bytes.data(), bytes.size());
    holvane::testing::TrackAllocations(true);
    return true;
}

// The input's bytes as a caller's picture of some width, in the format the
// first byte picks, drawn once as pixels and once as the 24-bit BMP of the
// same colours: the two texts are one.
void CheckPixels(const std::uint8_t* data, std::size_t size, const holvane::DrawSettings& settings) {
    if (size < 4) {
        return;
    }
    const auto format = static_cast<holvane::PixelFormat>(1 + data[0] % 6);
    const std::size_t bytesPerPixel = holvane::BytesPerPixel(format);
    const std::uint32_t width = 1 + data[1] % 32;
    const std::size_t pixelBytes = size - 2;
    const auto height = static_cast<std::uint32_t>(pixelBytes / (width * bytesPerPixel));
    if (height == 0 || height > 64) {
        return;
    }
    holvane::CallerPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.format = format;
    pixels.data = data + 2;
    pixels.stride = static_cast<std::ptrdiff_t>(width * bytesPerPixel);
    std::string drawn;
    holvane::TextSink sink;
    holvane::OpenTextSink(sink, AppendText, &drawn);
    holvane::DecodeFacts facts;
    const holvane::Result result = holvane::DrawCallerPixels(pixels, sink, settings, facts);
    if (result != holvane::Result::kTextWritten) {
        Broken("pixels within every limit are drawn", static_cast<int>(result), drawn.size());
    }
    // The BMP of those pixels, alpha laid over the background as drawing does.
    const std::uint8_t background = settings.invert ? 0 : 255;
    std::vector<std::vector<holvane::testing::Rgb>> rows(height);
    std::vector<std::uint8_t> bgr(3 * width);
    for (std::uint32_t y = 0; y < height; ++y) {
        holvane::SwizzleToBgr(format, pixels.data + y * static_cast<std::size_t>(pixels.stride), width, background, bgr.data());
        for (std::uint32_t x = 0; x < width; ++x) {
            rows[y].push_back({bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]});
        }
    }
    const holvane::testing::Bytes bmp = holvane::testing::Picture24(rows);
    holvane::testing::MemoryBytes bytes = holvane::testing::Unchanged(bmp);
    holvane::DecodeFacts bmpFacts;
    const holvane::testing::Rendered expected = holvane::testing::RenderWithSettings(bytes, settings, bmpFacts);
    if (expected.result != HOLVANE_TEXT_WRITTEN || expected.text != drawn) {
        Broken("pixels draw as the BMP of those pixels", expected.result, drawn.size());
    }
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
    const holvane::DrawSettings coloured = ColourFor(size >= 3 ? data[size - 3] : 0, settings);

    holvane::testing::TakeLargestAllocation();
    holvane::testing::MemoryBytes whole = holvane::testing::Unchanged(std::span(data, size));
    holvane::DecodeFacts facts;
    const Rendered rendered = holvane::testing::RenderWithSettings(whole, settings, facts);
    const int result = rendered.result;
    // The documented bound: a row window within the input, 16 bytes a row
    // for RLE, one row of sums (6 bytes a column, 24 a character), or one of
    // the fixed buffers of 1 MiB at most.
    const std::uint64_t sums = 6 * static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) + 32 * facts.textWidth;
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
    {
        // In colour, or another ramp: the same result, and (but for half
        // blocks, which have no characters of the ramp) the characters the
        // plain text of that ramp has.
        holvane::DrawSettings plainRamp = settings;
        plainRamp.ramp = coloured.ramp;
        holvane::testing::MemoryBytes plainBytes = holvane::testing::Unchanged(std::span(data, size));
        holvane::DecodeFacts plainFacts;
        const Rendered plain = holvane::testing::RenderWithSettings(plainBytes, plainRamp, plainFacts);
        holvane::testing::MemoryBytes colourBytes = holvane::testing::Unchanged(std::span(data, size));
        holvane::DecodeFacts colourFacts;
        const Rendered colour = holvane::testing::RenderWithSettings(colourBytes, coloured, colourFacts);
        Check(plain.result == result, "another ramp gives the same result", plain);
        Check(colour.result == result, "a colour format gives the same result", colour);
        if (!coloured.blocks) {
            const std::string after = coloured.format == holvane::OutputFormat::kHtml && colour.result == HOLVANE_TEXT_WRITTEN
                                          ? holvane::testing::Lines("\n") : "";
            Check(coloured.format == holvane::OutputFormat::kText || WithoutEscapes(colour.text, coloured.format) == plain.text + after,
                  "a colour text carries the plain text's characters", colour);
        }
        CheckPixels(data, size, coloured);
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
        for (char c : std::string_view(HOLVANE_DEFAULT_RAMP)) {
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
