// Drawing a caller's pixels: rows of any of the six formats, from memory
// or a callback, through the same cells and emitters as a BMP's rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/draw_settings.h"
#include "convert/pixel_swizzle.h"
#include "convert/result.h"
#include "convert/text_sink.h"

namespace holvane {

// Hands over row `row` (top first, each once, in order); false on failure.
using RowReader = bool (*)(void* context, std::uint32_t row, const std::uint8_t*& pixels);

struct CallerPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::kRgb;
    const std::uint8_t* data = nullptr;  // the top row, or null for `readRow`
    std::ptrdiff_t stride = 0;
    RowReader readRow = nullptr;
    void* context = nullptr;
};

// Draws `pixels` into `sink` (opened, without its buffer) as `settings`
// ask, noting in `facts` the picture's and the text's sizes. Returns
// kTextWritten, kTextTooLarge, kNoMemory, kFileNotOpened (a row could not
// be had) or kTextNotWritten.
Result DrawCallerPixels(const CallerPixels& pixels, TextSink& sink, const DrawSettings& settings, DecodeFacts& facts);

}  // namespace holvane
