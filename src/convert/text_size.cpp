/*
 * Settles how many characters wide and high the text is, from the picture's size and the caller's
 * wishes. A side left at zero follows from the other, then the two maxima are applied, width
 * first.
 */
#include "convert/text_size.h"

#include <algorithm>
#include <cstdlib>

namespace holvane {
namespace {

std::uint32_t Side(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, kMaxDimension));
}

// Character cells are about twice as tall as wide.
std::uint32_t HeightFor(std::uint64_t width, std::uint64_t pictureWidth, std::uint64_t pictureHeight) {
    // Adding half the divisor rounds to nearest: 640 by 480 at width 80 gives (38400 + 640) / 1280
    // = 30. Side lifts a result of 0 to 1.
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
    // Tested after the width limit because that may have changed the height. A 640 by 480 picture
    // limited to 100 by 20 first becomes 100 by 38, then 53 by 20. A side the caller fixed is not
    // recomputed.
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

}  // namespace holvane
