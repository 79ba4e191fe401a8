// The terminal palettes that ANSI text of 8 and 4 bits of colour names.
#pragma once

#include <cstdint>

namespace holvane {

// The entry of the xterm 256-colour palette nearest to a colour, among 16
// to 255 (the 6 x 6 x 6 cube 16 + 36r + 6g + b on levels 0, 95, 135, 175,
// 215, 255, and the greys 232 to 255 at 8 + 10k), by squared distance,
// ties to the lower entry.
std::uint8_t NearestXterm256(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The nearest of the 16 xterm colours (0 to 7, then the bright 8 to 15),
// by squared distance, ties to the lower entry.
std::uint8_t NearestXterm16(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace holvane
