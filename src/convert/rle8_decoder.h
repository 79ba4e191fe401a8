// Decoding 8-bit run-length encoded (RLE8) pixel data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/pixel_window.h"
#include "convert/row_kernels.h"

namespace holvane {

// A tiny file may claim a huge picture; RLE8 data may describe at most this
// many pixels per byte of it, plus a fixed floor, or the file is malformed.
inline constexpr std::uint64_t kRle8PixelsPerByte = 256;
inline constexpr std::uint64_t kRle8PixelFloor = 1 << 20;

// Draws the RLE8 data that runs from `dataStart` (within the source) to the
// end of the window's source into `grid`, which holds `rows` stored rows (bottom row first for
// a bottom-up picture) of `width` characters, all spaces beforehand;
// skipped pixels stay spaces. False with `failure` kMalformed when the data
// is malformed (pixels past the last row, a delta out of the picture, an end
// before every row is done without an end-of-bitmap), or kFileNotOpened when
// a read failed.
bool DecodeRle8(PixelWindow& window, std::uint64_t dataStart, std::size_t width, std::size_t rows,
                const IndexCharacters& characters, char* grid, Result& failure);

}  // namespace holvane
