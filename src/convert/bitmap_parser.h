// Parsing a bitmap's headers and colour table from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/conversion_state.h"

namespace holvane {

// Enough of a file's start for every header and the largest colour table.
inline constexpr std::size_t kHeadBytes = 2048;

// Fills `headers` from `head`, the first bytes of a file of `fileLength`
// bytes. Returns kLoaded, or the first failure in the order: kNotBmp,
// kMalformed (headers, dimensions), kUnsupportedBitCount. With `allKinds`,
// 2 bits per pixel is a known bit count, and bit-field masks are read.
LoadStatus ParseBitmapHeaders(std::span<const std::uint8_t> head, std::uint64_t fileLength,
                              BitmapHeaders& headers, bool allKinds = false);

}  // namespace holvane
