#include "convert/text_size.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace holvane {
namespace {

std::uint32_t Side(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, kMaxDimension));
}

// Character cells are about twice as tall as wide.
std::uint32_t HeightFor(std::uint64_t width, std::uint64_t pictureWidth, std::uint64_t pictureHeight) {
    return Side((pictureHeight * width + pictureWidth) / (2 * pictureWidth));
}

std::uint32_t WidthFor(std::uint64_t height, std::uint64_t pictureWidth, std::uint64_t pictureHeight) {
    return Side((4 * pictureWidth * height + pictureHeight) / (2 * pictureHeight));
}

}  // namespace

TextSize ChooseTextSize(const BITMAPINFOHEADER& info, const DrawSettings& settings) {
    const auto rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    if (info.biWidth <= 0 || rows == 0) {
        return {0, static_cast<std::uint32_t>(rows)};
    }
    const auto columns = static_cast<std::uint64_t>(info.biWidth);
    TextSize size{settings.width, settings.height};
    if (size.width == 0 && size.height == 0) {
        size = {static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows)};
    } else if (size.height == 0) {
        size.height = HeightFor(size.width, columns, rows);
    } else if (size.width == 0) {
        size.width = WidthFor(size.height, columns, rows);
    }
    if (settings.maxWidth != 0 && size.width > settings.maxWidth) {
        size.width = settings.maxWidth;
        if (settings.height == 0) {
            size.height = HeightFor(size.width, columns, rows);
        }
    }
    if (settings.maxHeight != 0 && size.height > settings.maxHeight) {
        size.height = settings.maxHeight;
        if (settings.width == 0) {
            size.width = WidthFor(size.height, columns, rows);
        }
    }
    return size;
}

std::uint64_t TextLengthOf(const TextSize& size, std::size_t lineEndSize) {
    return (static_cast<std::uint64_t>(size.width) + lineEndSize) * size.height;
}

namespace {

// The most bytes a cell and a line can take in each format: a character
// of up to 4 bytes, and the escapes around it when each cell has a colour
// of its own.
struct WorstCase {
    std::uint64_t cell;
    std::uint64_t line;  // beside the line end
    std::uint64_t whole;
};

WorstCase WorstCaseOf(const DrawSettings& settings) {
    const bool defaultRamp = settings.ramp.empty() && !settings.blocks;
    const std::uint64_t character = defaultRamp ? 1 : 4;
    const bool background = settings.fill || settings.blocks;
    switch (settings.format) {
        case OutputFormat::kAnsi: {
            // ESC[38;2;R;G;Bm, ESC[38;5;Nm or ESC[97m, with the background's part; ESC[49m and ESC[0m a line.
            const std::uint64_t sgr = settings.colorDepth == 24 ? (background ? 36 : 19)
                                      : settings.colorDepth == 8 ? (background ? 20 : 11)
                                                                 : (background ? 9 : 5);
            return {sgr + character, 9, 0};
        }
        case OutputFormat::kHtml:
            // <span style="color:#rrggbb;background-color:#rrggbb">&amp;</span>, and <pre></pre>.
            return {(background ? 52 : 28) + std::max<std::uint64_t>(character, 5) + 7, 0, 11};
        default:
            return {character, 0, 0};
    }
}

// a * b + c, or kNoLimit past 64 bits.
std::uint64_t MultiplyAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    if (b != 0 && a > (kNoLimit - c) / b) {
        return kNoLimit;
    }
    return a * b + c;
}

}  // namespace

Result CheckTextLimits(const TextSize& size, const DrawSettings& settings, std::size_t lineEndSize, DecodeFacts& facts) {
    const WorstCase worst = WorstCaseOf(settings);
    const std::uint64_t characters = std::uint64_t{size.width} * size.height;
    const std::uint64_t perLine = MultiplyAdd(size.width, worst.cell, worst.line + lineEndSize);
    facts.sizeChosen = true;
    facts.textWidth = size.width;
    facts.textHeight = size.height;
    facts.textCharacters = characters;
    facts.textBytes = MultiplyAdd(perLine, size.height, worst.whole);
    if (characters > settings.maxText) {
        facts.limit = settings.maxText;
        facts.limitInBytes = false;
        return Result::kTextTooLarge;
    }
    if (facts.textBytes > settings.maxBytes) {
        facts.limit = settings.maxBytes;
        facts.limitInBytes = true;
        return Result::kTextTooLarge;
    }
    return Result::kLoaded;
}

}  // namespace holvane
