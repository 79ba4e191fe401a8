// The characters of a ramp by brightness: the default one, or a caller's
// of 2 to 256 code points.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace holvane {

// Brightness Y (0 to 255) of a colour.
inline constexpr std::uint32_t Brightness(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return (30 * red + 59 * green + 11 * blue) / 100;
}

// The character each brightness draws, as UTF-8 bytes: ramp[Y * n / 256]
// of a ramp of n characters, darkest first (lightest first when inverted).
struct RampTable {
    std::array<std::array<char, 4>, 256> characters{};
    std::array<std::uint8_t, 256> lengths{};
    bool oneByte = true;  // every character a single byte
};

// `ramp` is checked UTF-8 of 2 to 256 code points; empty: CharacterRamp.
RampTable MakeRampTable(std::string_view ramp, bool invert);

}  // namespace holvane
