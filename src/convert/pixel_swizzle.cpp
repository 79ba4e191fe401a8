/*
 * Turns rows of six pixel layouts into packed blue, green and red bytes. SwizzleToBgr picks one
 * loop per layout, so the format is tested once a call and not once a pixel. Layouts with alpha
 * pass each colour through Over, which blends it with a grey background; the others are copied or
 * reordered.
 */
#include "convert/pixel_swizzle.h"

#include <cstring>

namespace holvane {
namespace {

// x / 255 as (x + 1 + (x >> 8)) >> 8, exact below 65536.
inline std::uint8_t Over(std::uint32_t colour, std::uint32_t alpha, std::uint32_t background) {
    // The 127 makes the division round to nearest. The largest x is 255 * 255 + 127 = 65152,
    // inside the range where the shift form is exact. Colour 100 with alpha 128 over 255 gives x =
    // 45312, and (45312 + 1 + 177) >> 8 = 177.
    const std::uint32_t x = colour * alpha + background * (255 - alpha) + 127;
    return static_cast<std::uint8_t>((x + 1 + (x >> 8)) >> 8);
}

}  // namespace

std::size_t BytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::kGray: return 1;
        case PixelFormat::kGrayAlpha: return 2;
        case PixelFormat::kRgb: case PixelFormat::kBgr: return 3;
        // The default serves kRgba and kBgra.
        default: return 4;
    }
}

// `bgr` needs room for 3 * count bytes and must not overlap `pixels`: the kBgr case is a memcpy,
// and kGray writes three bytes for each one it reads, so it would overrun its own input.
void SwizzleToBgr(PixelFormat format, const std::uint8_t* pixels, std::size_t count, std::uint8_t background,
                  std::uint8_t* bgr) {
    switch (format) {
        case PixelFormat::kGray:
            for (std::size_t i = 0; i < count; ++i, bgr += 3) {
                bgr[0] = bgr[1] = bgr[2] = pixels[i];
            }
            return;
        case PixelFormat::kGrayAlpha:
            for (std::size_t i = 0; i < count; ++i, bgr += 3, pixels += 2) {
                // Grey has a single value, so one blend serves all three channels.
                bgr[0] = bgr[1] = bgr[2] = Over(pixels[0], pixels[1], background);
            }
            return;
        case PixelFormat::kRgb:
            for (std::size_t i = 0; i < count; ++i, bgr += 3, pixels += 3) {
                bgr[0] = pixels[2];
                bgr[1] = pixels[1];
                bgr[2] = pixels[0];
            }
            return;
        case PixelFormat::kRgba:
            for (std::size_t i = 0; i < count; ++i, bgr += 3, pixels += 4) {
                bgr[0] = Over(pixels[2], pixels[3], background);
                bgr[1] = Over(pixels[1], pixels[3], background);
                bgr[2] = Over(pixels[0], pixels[3], background);
            }
            return;
        case PixelFormat::kBgr:
            std::memcpy(bgr, pixels, 3 * count);
            return;
        case PixelFormat::kBgra:
            for (std::size_t i = 0; i < count; ++i, bgr += 3, pixels += 4) {
                bgr[0] = Over(pixels[0], pixels[3], background);
                bgr[1] = Over(pixels[1], pixels[3], background);
                bgr[2] = Over(pixels[2], pixels[3], background);
            }
            return;
    }
}

}  // namespace holvane
