// Drawing one run of stored pixels as characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/bmp_records.h"

namespace holvane {

// The character of each palette index; indexes past the table draw black.
using IndexCharacters = std::array<char, 256>;
IndexCharacters CharactersForPalette(const LOGPALETTE& palette);

// `count` pixels of 3 bytes each (blue, green, red) to `count` characters.
void DrawBgrPixels(const std::uint8_t* pixels, std::size_t count, char* text);

// `count` pixels of one palette index each to `count` characters.
void DrawIndexedPixels(const std::uint8_t* pixels, std::size_t count, const IndexCharacters& characters,
                       char* text);

}  // namespace holvane
