#include "convert/row_kernels.h"

#include <cstring>

#include "convert/character_ramp.h"

namespace holvane {

IndexCharacters CharactersForPalette(const LOGPALETTE& palette) {
    IndexCharacters characters;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const PALETTEENTRY& entry = palette.palPalEntry[index];
        characters[index] = CharacterForColour(entry.peRed, entry.peGreen, entry.peBlue);
    }
    return characters;
}

void DrawBgrPixelsScalar(const std::uint8_t* pixels, std::size_t count, char* text) {
    for (std::size_t x = 0; x < count; ++x, pixels += 3) {
        text[x] = CharacterForColour(pixels[2], pixels[1], pixels[0]);
    }
}

void DrawBgrPixels(const std::uint8_t* pixels, std::size_t count, char* text) {
#if HOLVANE_HAVE_SSSE3_KERNEL
    static const bool ssse3 = ProcessorHasSsse3();
    if (ssse3) {
        DrawBgrPixelsSsse3(pixels, count, text);
        return;
    }
#endif
    DrawBgrPixelsScalar(pixels, count, text);
}

void DrawIndexedPixels(const std::uint8_t* pixels, std::size_t count, const IndexCharacters& characters,
                       char* text) {
    // Eight pixels a step through 64-bit words: loads and stores that the
    // compiler need not order against each other. The byte at shift 8k is
    // the k-th in memory for the load and the store alike, on any byte order.
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        std::uint64_t indexes;
        std::memcpy(&indexes, pixels + x, 8);
        std::uint64_t word = 0;
        for (unsigned shift = 0; shift < 64; shift += 8) {
            word |= std::uint64_t{static_cast<std::uint8_t>(characters[indexes >> shift & 0xFF])} << shift;
        }
        std::memcpy(text + x, &word, 8);
    }
    for (; x < count; ++x) {
        text[x] = characters[pixels[x]];
    }
}

}  // namespace holvane
