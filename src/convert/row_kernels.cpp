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

void DrawBgrxPixelsScalar(const std::uint8_t* pixels, std::size_t count, char* text) {
    for (std::size_t x = 0; x < count; ++x, pixels += 4) {
        text[x] = CharacterForColour(pixels[2], pixels[1], pixels[0]);
    }
}

void CompositeBgraScalar(const std::uint8_t* pixels, std::size_t count, std::uint8_t background,
                         std::uint8_t* composited) {
    for (std::size_t x = 0; x < 4 * count; x += 4) {
        const std::uint32_t alpha = pixels[x + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            // x / 255 as (x + 1 + (x >> 8)) >> 8, exact below 65536.
            const std::uint32_t sum = pixels[x + k] * alpha + background * (255 - alpha) + 127;
            composited[x + k] = static_cast<std::uint8_t>((sum + 1 + (sum >> 8)) >> 8);
        }
        composited[x + 3] = 0;
    }
}

CompositeKernel ChooseCompositeKernel() {
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (ProcessorHasAvx2()) {
        return CompositeBgraAvx2;
    }
    if (ProcessorHasSsse3()) {
        return CompositeBgraSsse3;
    }
#endif
    return CompositeBgraScalar;
}

BgrxKernel ChooseBgrxKernel() {
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (ProcessorHasAvx2()) {
        return DrawBgrxPixelsAvx2;
    }
    if (ProcessorHasSsse3()) {
        return DrawBgrxPixelsSsse3;
    }
#endif
    return DrawBgrxPixelsScalar;
}

BgrKernel ChooseBgrKernel() {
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

void FillPackedCharacters(const IndexCharacters& characters, unsigned bitCount, PackedCharacters& packed) {
    const unsigned perByte = 8 / bitCount;
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned i = 0; i < perByte; ++i) {
            packed[byte][i] = characters[byte >> (8 - bitCount * (i + 1)) & ((1u << bitCount) - 1)];
        }
    }
}

namespace {

template <std::size_t kPerByte>
void DrawPacked(const PackedCharacters& packed, const std::uint8_t* pixels, std::size_t count, char* text) {
    const std::size_t whole = count / kPerByte;
    for (std::size_t i = 0; i < whole; ++i) {
        std::memcpy(text + i * kPerByte, packed[pixels[i]].data(), kPerByte);
    }
    for (std::size_t i = whole * kPerByte; i < count; ++i) {
        text[i] = packed[pixels[whole]][i - whole * kPerByte];
    }
}

}  // namespace

void DrawPackedPixels(const PackedCharacters& packed, unsigned bitCount, const std::uint8_t* pixels, std::size_t count,
                      char* text) {
    switch (bitCount) {
        case 1: DrawPacked<8>(packed, pixels, count, text); break;
        case 2: DrawPacked<4>(packed, pixels, count, text); break;
        default: DrawPacked<2>(packed, pixels, count, text); break;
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
