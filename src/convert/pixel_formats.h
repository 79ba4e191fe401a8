// Stored pixels of every kind put in two forms the kernels take: palette
// indexes, one a byte, or blue, green and red bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/conversion_state.h"

namespace holvane {

// `count` pixels of 1, 2 or 4 bits from `bytes`, whose first byte starts
// the first pixel (the leftmost in its top bits), as one index a byte.
void UnpackIndexes(unsigned bitCount, const std::uint8_t* bytes, std::size_t count, std::uint8_t* indexes);

// One channel of a bit-field pixel.
struct ChannelMask {
    std::uint32_t mask = 0;
    unsigned shift = 0;     // of the mask's lowest bit
    std::uint32_t max = 0;  // mask >> shift; 0 for no channel
};

// How 16- and 32-bit pixels become colours, alpha composited over the
// background.
struct DirectFormat {
    unsigned bytesPerPixel = 0;  // 2 or 4
    std::array<ChannelMask, 4> channels;  // red, green, blue, alpha
    bool hasAlpha = false;
    std::uint8_t background = 255;
    bool byteChannels = false;  // 32 bits as blue, green, red and alpha (or unused) bytes
    std::unique_ptr<std::uint8_t[]> table16;  // each 16-bit pixel's blue, green and red
};

// The format of a 16- or 32-bit picture: its masks under compression 3 and
// 6, 5-5-5 or 8-8-8 without them (a 32-bit pixel's fourth byte is then not
// alpha). False when the memory for its table could not be had.
bool MakeDirectFormat(const BitmapHeaders& headers, std::uint8_t background, DirectFormat& format);

// `count` pixels from `bytes` as blue, green and red.
void UnpackDirect(const DirectFormat& format, const std::uint8_t* bytes, std::size_t count, std::uint8_t* bgr);

// The palette as blue, green and red, 256 entries (those past the table black).
std::array<std::uint8_t, 768> PaletteBgr(const LOGPALETTE& palette);

}  // namespace holvane
