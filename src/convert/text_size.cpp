#include "convert/text_size.h"

#include "convert/emitter.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace holvane {
namespace {

std::uint32_t Side(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, kMaxDimension));
}

// How one side of the text follows the other for a picture of W x H:
// character cells are about twice as tall as wide; half blocks' dots are square.
struct Shape {
    std::uint64_t columns;
    std::uint64_t rows;
    bool blocks;
    // Half blocks: the dot rows of a text `width` wide.
    std::uint64_t DotRowsFor(std::uint64_t width) const {
        return std::max<std::uint64_t>(1, (rows * width + columns / 2) / columns);
    }
    std::uint32_t LinesFor(std::uint64_t width) const {
        return blocks ? Side((DotRowsFor(width) + 1) / 2) : Side((rows * width + columns) / (2 * columns));
    }
    std::uint32_t WidthFor(std::uint64_t lines) const {
        return blocks ? Side((2 * lines * columns + rows / 2) / rows) : Side((4 * columns * lines + rows) / (2 * rows));
    }
};

}  // namespace

TextSize ChooseTextSize(std::uint64_t columns, std::uint64_t rows, const DrawSettings& settings) {
    if (columns == 0 || rows == 0) {
        return {0, static_cast<std::uint32_t>(rows), rows};
    }
    const Shape shape{columns, rows, settings.blocks};
    const bool widthGiven = settings.width != 0;
    const bool heightGiven = settings.height != 0;
    TextSize size{settings.width, settings.height, 0};
    // Where the lines came from, for half blocks' dot rows.
    enum class Lines { kPicture, kFromWidth, kFixed } lines = Lines::kFixed;
    if (!widthGiven && !heightGiven) {
        size.width = static_cast<std::uint32_t>(columns);
        size.height = static_cast<std::uint32_t>(settings.blocks ? (rows + 1) / 2 : rows);
        lines = Lines::kPicture;
    } else if (!heightGiven) {
        size.height = shape.LinesFor(size.width);
        lines = Lines::kFromWidth;
    } else if (!widthGiven) {
        size.width = shape.WidthFor(size.height);
    }
    // Each bound cuts its side, and a side not given follows; a width that
    // then passes its bound again is cut once more: both bounds hold.
    if (settings.maxWidth != 0 && size.width > settings.maxWidth) {
        size.width = settings.maxWidth;
        if (!heightGiven) {
            size.height = shape.LinesFor(size.width);
            lines = Lines::kFromWidth;
        }
    }
    if (settings.maxHeight != 0 && size.height > settings.maxHeight) {
        size.height = settings.maxHeight;
        lines = Lines::kFixed;
        if (!widthGiven) {
            size.width = shape.WidthFor(size.height);
        }
        if (settings.maxWidth != 0 && size.width > settings.maxWidth) {
            size.width = settings.maxWidth;
            if (!heightGiven && shape.LinesFor(size.width) <= settings.maxHeight) {
                size.height = shape.LinesFor(size.width);
                lines = Lines::kFromWidth;
            }
        }
    }
    switch (lines) {
        case Lines::kPicture: size.cellRows = rows; break;
        case Lines::kFromWidth: size.cellRows = settings.blocks ? shape.DotRowsFor(size.width) : size.height; break;
        case Lines::kFixed: size.cellRows = settings.blocks ? 2 * std::uint64_t{size.height} : size.height; break;
    }
    if (settings.blocks && lines == Lines::kFromWidth && (size.cellRows + 1) / 2 != size.height) {
        size.cellRows = 2 * std::uint64_t{size.height};  // the dot rows were cut to the side's limit
    }
    return size;
}

TextSize ChooseTextSize(const BITMAPINFOHEADER& info, const DrawSettings& settings) {
    const auto rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    return ChooseTextSize(info.biWidth > 0 ? static_cast<std::uint64_t>(info.biWidth) : 0, rows, settings);
}

std::uint64_t TextLengthOf(const TextSize& size, std::size_t lineEndSize) {
    return (static_cast<std::uint64_t>(size.width) + lineEndSize) * size.height;
}

namespace {

// a * b + c, or kNoLimit past 64 bits.
std::uint64_t MultiplyAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    if (b != 0 && a > (kNoLimit - c) / b) {
        return kNoLimit;
    }
    return a * b + c;
}

}  // namespace

Result CheckTextLimits(const TextSize& size, const DrawSettings& settings, std::size_t lineEndSize, DecodeFacts& facts) {
    const CellBytes worst = MostBytes(settings);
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
