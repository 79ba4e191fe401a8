// The size of the text: a character a pixel, or the size a caller asks for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"
#include "convert/draw_settings.h"

namespace holvane {

struct TextSize {
    std::uint32_t width = 0;   // characters per line; 0 for a picture without pixels
    std::uint32_t height = 0;  // lines
    std::uint64_t cellRows = 0;  // rows of cells: the lines, or for half blocks the dot rows (two a line)
};

// The picture's own size when nothing is asked (or it has no pixels: then
// one empty line a row, as ever); otherwise as holvane_draw_options says,
// each side at most kMaxDimension, within both bounds.
TextSize ChooseTextSize(std::uint64_t columns, std::uint64_t rows, const DrawSettings& settings);
TextSize ChooseTextSize(const BITMAPINFOHEADER& info, const DrawSettings& settings);

// The plain text's bytes: a line end of `lineEndSize` bytes a line.
std::uint64_t TextLengthOf(const TextSize& size, std::size_t lineEndSize);

// Notes the text's size in `facts` and holds it to the settings' limits:
// kLoaded, or kTextTooLarge with the limit it passed noted.
Result CheckTextLimits(const TextSize& size, const DrawSettings& settings, std::size_t lineEndSize, DecodeFacts& facts);

}  // namespace holvane
