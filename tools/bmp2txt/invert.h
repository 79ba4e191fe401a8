// --invert: each ramp character swapped with its mirror (index i with 15 - i),
// exact because the ramp has 16 levels; other bytes (line ends) stay.
#pragma once

#include <span>

namespace bmp2txt {

void InvertRamp(std::span<char> text) noexcept;

}  // namespace bmp2txt
