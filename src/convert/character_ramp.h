// From a pixel's colour to its character.
#pragma once

#include <array>
#include <cstdint>

namespace holvane {

// Darkest first; the last character is a space. Used only by index.
inline constexpr char CharacterRamp[16] = {'#', 'M', '@', 'H', 'X', '$', '%', '+',
                                           '/', ';', ':', '=', '-', ',', '.', ' '};

// Brightness Y = (30R + 59G + 11B) / 100 picks CharacterRamp[Y / 16]; both
// divisions drop the fraction, so together they are one division by 1600.
inline constexpr std::uint32_t WeightedSum(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return 30 * red + 59 * green + 11 * blue;
}

// sum / 1600 for every sum up to 25500, as a multiply and a shift.
inline constexpr std::uint32_t RampIndex(std::uint32_t weightedSum) {
    return weightedSum * 10486 >> 24;
}

inline constexpr char CharacterForColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return CharacterRamp[RampIndex(WeightedSum(red, green, blue))];
}

}  // namespace holvane
