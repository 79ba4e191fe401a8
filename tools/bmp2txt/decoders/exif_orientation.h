// The orientation a camera wrote into a JPEG's Exif block (APP1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmp2txt::decoders {

// Tag 0x0112 of the first image directory: 1 (as stored) to 8; 1 when the
// block has none, or a value out of range, or is not an Exif block at all.
// Reads nothing outside the `size` bytes at `data`.
int ExifOrientation(const unsigned char* data, std::size_t size);

}  // namespace bmp2txt::decoders
