// The eight Exif orientations as walks through a decoded picture, so that
// a decoder hands its rows over upright.
#pragma once

#include <cstddef>

namespace bmp2txt::decoders {

// How output pixel (x, y) is found in the decoded picture (W x H): a row's
// first pixel and the step to the next, in bytes.
struct Walk {
    std::size_t start;
    std::ptrdiff_t step;
};

// Row `y` of the upright picture for `orientation` (1 to 8; 5 to 8 swap
// the sides), in a decoded picture of `width` x `height` pixels of `pixel` bytes.
Walk WalkFor(int orientation, std::size_t y, std::size_t width, std::size_t height, std::size_t pixel);

// `count` pixels of `pixel` bytes along `walk` from `from` to `out`.
void CopyWalked(const unsigned char* from, Walk walk, std::size_t count, std::size_t pixel, unsigned char* out);

}  // namespace bmp2txt::decoders
