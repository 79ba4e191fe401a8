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

IndexLevels LevelsForPalette(const LOGPALETTE& palette) {
    IndexLevels levels{};
    for (std::size_t index = 0; index < 256; ++index) {
        const PALETTEENTRY& entry = palette.palPalEntry[index];
        const std::uint32_t level = RampIndex(WeightedSum(entry.peRed, entry.peGreen, entry.peBlue));
        levels[index / 2] = static_cast<std::uint8_t>(levels[index / 2] | level << (index % 2 * 4));
    }
    return levels;
}

void DrawBgrPixelsScalar(const std::uint8_t* pixels, std::size_t count, char* text) {
    for (std::size_t x = 0; x < count; ++x, pixels += 3) {
        text[x] = CharacterForColour(pixels[2], pixels[1], pixels[0]);
    }
}

BgrKernel ChooseBgrKernel() {
#if HOLVANE_HAVE_WASM_SIMD_KERNEL
    return DrawBgrPixelsWasmSimd;
#endif
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (ProcessorHasAvx2()) {
        return DrawBgrPixelsAvx2;
    }
    if (ProcessorHasSsse3()) {
        return DrawBgrPixelsSsse3;
    }
#endif
    return DrawBgrPixelsScalar;
}

void FillPairCharacters(const IndexCharacters& characters, IndexPairCharacters& pairs) {
    for (std::size_t first = 0; first < 256; ++first) {
        for (std::size_t second = 0; second < 256; ++second) {
            const std::uint8_t indexes[2] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
            const char text[2] = {characters[first], characters[second]};
            std::uint16_t key;
            std::memcpy(&key, indexes, 2);
            std::memcpy(&pairs[key], text, 2);
        }
    }
}

void DrawIndexedPixels(const std::uint8_t* pixels, std::size_t count, const IndexPairCharacters& pairs,
                       char* text) {
    // Two pixels a lookup. Loads and stores go through memcpy, so the key is
    // the pair's bytes in memory order, the same on any byte order.
    auto pair = [&](std::size_t at) {
        std::uint16_t key;
        std::memcpy(&key, pixels + at, 2);
        std::memcpy(text + at, &pairs[key], 2);
    };
    std::size_t x = 0;
    // Four lookups a turn: the loop's own overhead is then small beside them.
    for (; x + 8 <= count; x += 8) {
        pair(x);
        pair(x + 2);
        pair(x + 4);
        pair(x + 6);
    }
    for (; x + 2 <= count; x += 2) {
        pair(x);
    }
    if (x < count) {
        const std::uint8_t last[2] = {pixels[x], 0};
        std::uint16_t key;
        std::memcpy(&key, last, 2);
        std::memcpy(text + x, &pairs[key], 1);
    }
}

}  // namespace holvane
