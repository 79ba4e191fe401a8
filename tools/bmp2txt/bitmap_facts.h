// The bit count and compression a bitmap's headers declare, read by the
// host itself to say what it found when the library does not draw a file.
#pragma once

#include <cstddef>
#include <span>

#include "host.h"

namespace bmp2txt {

inline constexpr std::size_t kBitmapFactsBytes = 34;  // file header and an info header up to its compression

BitmapFacts ParseBitmapFacts(std::span<const unsigned char> start);

}  // namespace bmp2txt
