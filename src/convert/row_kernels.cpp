/*
 * Turns runs of stored pixels into ramp characters, one a pixel, in portable scalar code. Colour
 * pixels are weighed one by one, while indexed and packed pixels go through tables that must be
 * filled from the palette's characters before they are drawn. The Choose functions prefer a
 * register kernel where the build and the processor have one. 16-bit pixels are drawn only with a
 * Masked16 that Masked16For has accepted, as its multipliers are not checked again. No state is
 * kept between calls.
 */
#include "convert/row_kernels.h"

#include <bit>
#include <cstring>

#include "convert/character_ramp.h"

namespace holvane {

// Reads 256 entries whatever count the palette records, so the caller must have that many behind
// it.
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
        // The OR needs the array zeroed beforehand. Index 5 with level 9 puts 0x90 into byte 2,
        // beside index 4's low half.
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
            // The sum is at most 255 * 255 + 127 = 65152, within the exact range. Colour 200 at
            // alpha 128 over 255 sums to 58112 and gives 227.
            composited[x + k] = static_cast<std::uint8_t>((sum + 1 + (sum >> 8)) >> 8);
        }
        composited[x + 3] = 0;
    }
}

CompositeKernel ChooseCompositeKernel() {
#if HOLVANE_HAVE_SSSE3_KERNEL
    // Asked before SSSE3: processors with AVX2 have both, so the other order would never reach the
    // wider kernel.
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
            // The key is copied as bytes, just as DrawIndexedPixels builds it, so both agree on
            // any byte order. Indexes 1 and 2 make 0x0201 on a little-endian machine.
            std::memcpy(&key, indexes, 2);
            std::memcpy(&pairs[key], text, 2);
        }
    }
}

namespace {

// The channel's value from the pixel, scaled as the kernel does it.
std::uint32_t Masked16Channel(const Masked16& kernel, std::size_t channel, std::uint32_t pixel) {
    const std::uint32_t value = (pixel & kernel.mask[channel]) >> kernel.shift[channel];
    // A channel without bits gives 0; a full 8-bit one has no multiplier and needs no scaling.
    if (kernel.max[channel] == 0 || kernel.magic[channel] == 0) {
        return kernel.max[channel] == 0 ? 0 : value;
    }
    // Adding max before dividing by 2 * max rounds value * 255 / max to nearest. With max 31,
    // value 16 gives 8191, and 8191 / 62 is 132.
    const std::uint32_t scaled = value * 510 + kernel.max[channel];
    return (scaled * kernel.magic[channel] >> 16) >> kernel.magicShift[channel];
}

}  // namespace

bool Masked16For(const std::array<std::uint32_t, 3>& masksBgr, Masked16& kernel) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::uint32_t mask = masksBgr[channel] & 0xFFFF;
        const unsigned shift = mask == 0 ? 0 : static_cast<unsigned>(std::countr_zero(mask));
        const std::uint32_t max = mask >> shift;
        // Adding 1 to an unbroken run of ones clears it, so the AND is 0; a gap, as in 101, leaves
        // a bit. At max 127 the largest sum is 127 * 511 = 64897, which still fits 16 bits.
        if ((max & (max + 1)) != 0 || (max > 127 && max != 255)) {
            return false;  // not contiguous, or too wide for 16-bit sums
        }
        kernel.mask[channel] = static_cast<std::uint16_t>(mask);
        kernel.shift[channel] = static_cast<std::uint16_t>(shift);
        kernel.max[channel] = static_cast<std::uint16_t>(max);
        kernel.magic[channel] = 0;
        // magicShift can stay unset here, since Masked16Channel returns before reading it.
        if (max == 0 || max == 255) {
            continue;
        }
        // The first multiplier and shift that divide every value exactly.
        bool found = false;
        for (unsigned extra = 0; extra < 16 && !found; ++extra) {
            // Rounded up, as a multiplier rounded down would fall short on exact multiples. For
            // max 31 the search fails at extra 0, 1 and 2 and settles on 8457 with extra 3.
            const std::uint64_t magic = ((std::uint64_t{1} << (16 + extra)) + 2 * max - 1) / (2 * max);
            if (magic > 0xFFFF) {
                continue;
            }
            kernel.magic[channel] = static_cast<std::uint16_t>(magic);
            kernel.magicShift[channel] = static_cast<std::uint16_t>(extra);
            found = true;
            // The trial runs through Masked16Channel itself, so magic and magicShift must be
            // stored before it.
            for (std::uint32_t value = 0; value <= max && found; ++value) {
                found = Masked16Channel(kernel, channel, value << shift) == (value * 510 + max) / (2 * max);
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

void DrawMasked16Scalar(const Masked16& kernel, const std::uint8_t* pixels, std::size_t count, char* text) {
    for (std::size_t x = 0; x < count; ++x) {
        // Built from single bytes, low byte first, so neither alignment nor the machine's byte
        // order matters.
        const std::uint32_t pixel = pixels[2 * x] | static_cast<std::uint32_t>(pixels[2 * x + 1]) << 8;
        text[x] = CharacterRamp[RampIndex(WeightedSum(Masked16Channel(kernel, 2, pixel), Masked16Channel(kernel, 1, pixel),
                                                      Masked16Channel(kernel, 0, pixel)))];
    }
}

void FillPackedCharacters(const IndexCharacters& characters, unsigned bitCount, PackedCharacters& packed) {
    const unsigned perByte = 8 / bitCount;
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned i = 0; i < perByte; ++i) {
            // The leftmost pixel comes from the top bits: at 2 bits, byte 11100100 with i = 1
            // shifts by 4 and keeps 10. Slots from perByte on are left unwritten, so draw with the
            // same bitCount.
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
    // Eleven 1-bit pixels take one whole byte and three characters of the next. When count divides
    // evenly the loop does not run, and no byte past the row is read.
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
        // The odd last index is paired with a 0 so that nothing past the row is read, and only the
        // first character of the entry is stored.
        const std::uint8_t last[2] = {pixels[x], 0};
        std::uint16_t key;
        std::memcpy(&key, last, 2);
        std::memcpy(text + x, &pairs[key], 1);
    }
}

}  // namespace holvane
