// The size of the text: a character a pixel, or the size a caller asks for.
#pragma once

#include <cstdint>

#include "convert/conversion_state.h"
#include "convert/draw_settings.h"

namespace holvane {

struct TextSize {
    std::uint32_t width = 0;   // characters per line; 0 for a picture without pixels
    std::uint32_t height = 0;  // lines
};

// The picture's own size when nothing is asked (or it has no pixels: then
// one empty line a row, as ever); otherwise as holvane_draw_options says,
// each side at most kMaxDimension.
TextSize ChooseTextSize(const BITMAPINFOHEADER& info, const DrawSettings& settings);

// The text's bytes: a line end of `lineEndSize` bytes a line.
std::uint64_t TextLengthOf(const TextSize& size, std::size_t lineEndSize);

// Notes the text's size in `facts` and holds it to the settings' limits:
// kLoaded, or kTextTooLarge with the limit it passed noted.
Result CheckTextLimits(const TextSize& size, const DrawSettings& settings, std::size_t lineEndSize, DecodeFacts& facts);

}  // namespace holvane
