// Parsing a bitmap's headers and colour table from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/conversion_state.h"

namespace holvane {

// Enough of a file's start for every header and the largest colour table.
inline constexpr std::size_t kHeadBytes = 2048;

// Where the headers put the colour table and the rows that follow it.
struct HeadLayout {
    std::uint64_t tableStart = 0;      // after the info header and any bit-field masks
    std::uint64_t rowsAfterTable = 0;  // after the colour table that biClrUsed and the bit count give
};

// The layout of a file whose first bytes `head` hold its file header and
// info header; false when they do not (yet), or cannot be a bitmap's. So a
// stream can be read exactly as far as its headers go, and no further.
bool LayOutHead(std::span<const std::uint8_t> head, bool allKinds, HeadLayout& layout);

// Whether a BMP may have `bits` bits a pixel: 0, 1, 4, 8, 16, 24, 32, and 2
// with `allKinds`.
bool IsKnownBitCount(std::uint32_t bits, bool allKinds);

// Fills `headers` from `head`, the first bytes of a file of `fileLength`
// bytes. Returns kLoaded, or the first failure in the order: kNotBmp,
// kMalformed (headers, dimensions), kUnsupportedBitCount. With `allKinds`,
// 2 bits per pixel is a known bit count, and bit-field masks are read.
LoadStatus ParseBitmapHeaders(std::span<const std::uint8_t> head, std::uint64_t fileLength,
                              BitmapHeaders& headers, bool allKinds = false);

}  // namespace holvane
