/*
 * Turns or mirrors a decoded picture by reading its pixels in another order: WalkFor gives an
 * output row's first byte and signed step, and CopyWalked follows them.
 */
#include "decoders/orientation.h"

#include <cstring>

namespace bmp2txt::decoders {

Walk WalkFor(int orientation, std::size_t y, std::size_t width, std::size_t height, std::size_t pixel) {
    const std::size_t stride = width * pixel;
    const auto at = [&](std::size_t sx, std::size_t sy) { return sy * stride + sx * pixel; };
    const auto across = static_cast<std::ptrdiff_t>(pixel);
    const auto down = static_cast<std::ptrdiff_t>(stride);
    switch (orientation) {
        case 2: return {at(width - 1, y), -across};
        case 3: return {at(width - 1, height - 1 - y), -across};
        case 4: return {at(0, height - 1 - y), across};
        case 5: return {at(y, 0), down};
        // For 5 to 8 an output row is a source column, so y stays below width and the count is
        // height. With 4 x 3 one-byte pixels, row 0 here reads bytes 8, 4, 0.
        case 6: return {at(y, height - 1), -down};
        case 7: return {at(width - 1 - y, height - 1), -down};
        case 8: return {at(width - 1 - y, 0), down};
        default: return {at(0, y), across};
    }
}

void CopyWalked(const unsigned char* from, Walk walk, std::size_t count, std::size_t pixel, unsigned char* out) {
    from += walk.start;
    for (std::size_t x = 0; x < count; ++x, from += walk.step) {
        std::memcpy(out + x * pixel, from, pixel);
    }
}

}  // namespace bmp2txt::decoders
