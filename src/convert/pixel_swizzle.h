// A caller's pixels of any of the six formats put in the one form the next
// stages take: blue, green and red, alpha laid over the background.
#pragma once

#include <cstddef>
#include <cstdint>

namespace holvane {

// The values of HOLVANE_PIXELS_* in holvane/draw.h.
enum class PixelFormat : std::uint32_t { kGray = 1, kGrayAlpha = 2, kRgb = 3, kRgba = 4, kBgr = 5, kBgra = 6 };

std::size_t BytesPerPixel(PixelFormat format);

// `count` pixels of `format` from `pixels` into `bgr` (3 bytes each), over a
// grey `background`: (c * a + B * (255 - a) + 127) / 255, as a BMP's alpha is.
void SwizzleToBgr(PixelFormat format, const std::uint8_t* pixels, std::size_t count, std::uint8_t background,
                  std::uint8_t* bgr);

}  // namespace holvane
