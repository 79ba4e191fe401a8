// Drawing one run of stored pixels as characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/bmp_records.h"

#if defined(__x86_64__) || defined(__i386__)
#define HOLVANE_HAVE_SSSE3_KERNEL 1
#endif
#if defined(__wasm_simd128__)
#define HOLVANE_HAVE_WASM_SIMD_KERNEL 1
#endif

namespace holvane {

// The character of each palette index; indexes past the table draw black.
using IndexCharacters = std::array<char, 256>;
IndexCharacters CharactersForPalette(const LOGPALETTE& palette);

// The ramp index (0 to 15) of each palette index, two to a byte: index 2j
// in the low half of byte j, 2j + 1 in the high half. Half the table of
// characters, so that a register lookup needs half the steps.
using IndexLevels = std::array<std::uint8_t, 128>;
IndexLevels LevelsForPalette(const LOGPALETTE& palette);

// Draws `count` pixels of 3 bytes each (blue, green, red) as `count` characters.
using BgrKernel = void (*)(const std::uint8_t* pixels, std::size_t count, char* text);

// Draws `count` pixels of 4 bytes each (blue, green, red, unused).
using BgrxKernel = void (*)(const std::uint8_t* pixels, std::size_t count, char* text);

// Composites `count` pixels of blue, green, red and alpha bytes over a grey
// `background` (c * a + B * (255 - a) + 127) / 255, into blue, green, red
// and an unused byte, for a BGRX kernel.
using CompositeKernel = void (*)(const std::uint8_t* pixels, std::size_t count, std::uint8_t background,
                                 std::uint8_t* composited);

// The fastest kernel this processor runs. Asked once per picture: the
// answer is not cached, since a cache would need a guard, and the library
// takes no lock.
BgrKernel ChooseBgrKernel();
BgrxKernel ChooseBgrxKernel();
CompositeKernel ChooseCompositeKernel();

// The two characters of every pair of adjacent palette indexes, looked up by
// the pair's two bytes as one 16-bit word in memory order (128 KiB).
using IndexPairCharacters = std::array<std::uint16_t, 65536>;
void FillPairCharacters(const IndexCharacters& characters, IndexPairCharacters& pairs);

// `count` pixels of one palette index each to `count` characters.
void DrawIndexedPixels(const std::uint8_t* pixels, std::size_t count, const IndexPairCharacters& pairs,
                       char* text);

// The characters of the pixels of every byte of 1-, 2- or 4-bit indexes
// (8, 4 or 2 of them, the leftmost in the top bits).
using PackedCharacters = std::array<std::array<char, 8>, 256>;
void FillPackedCharacters(const IndexCharacters& characters, unsigned bitCount, PackedCharacters& packed);

// `count` pixels of `bitCount` bits from `pixels` (the first at the top of
// its byte) to `count` characters.
void DrawPackedPixels(const PackedCharacters& packed, unsigned bitCount, const std::uint8_t* pixels, std::size_t count,
                      char* text);

// 16-bit pixels with bit fields of at most 7 bits (or exactly 8) a channel
// and no alpha, drawn in registers: each channel is (v & mask) >> shift,
// scaled (v * 510 + max) / (2 * max) as a multiply-high by `magic` and a
// shift, which Masked16For checks exact for every value of the channel.
struct Masked16 {
    std::array<std::uint16_t, 3> mask{};   // blue, green, red
    std::array<std::uint16_t, 3> shift{};
    std::array<std::uint16_t, 3> max{};    // 0 for a channel that is always 0
    std::array<std::uint16_t, 3> magic{};  // 0 when max is 255: v is the value
    std::array<std::uint16_t, 3> magicShift{};
};
// False when some channel is not one the kernel takes.
bool Masked16For(const std::array<std::uint32_t, 3>& masksBgr, Masked16& kernel);
void DrawMasked16Scalar(const Masked16& kernel, const std::uint8_t* pixels, std::size_t count, char* text);

// The kernels ChooseBgrKernel picks from.
void DrawBgrPixelsScalar(const std::uint8_t* pixels, std::size_t count, char* text);
void DrawBgrxPixelsScalar(const std::uint8_t* pixels, std::size_t count, char* text);
void CompositeBgraScalar(const std::uint8_t* pixels, std::size_t count, std::uint8_t background, std::uint8_t* composited);
#if HOLVANE_HAVE_SSSE3_KERNEL
bool ProcessorHasSsse3();
void DrawBgrPixelsSsse3(const std::uint8_t* pixels, std::size_t count, char* text);
void DrawBgrxPixelsSsse3(const std::uint8_t* pixels, std::size_t count, char* text);
void CompositeBgraSsse3(const std::uint8_t* pixels, std::size_t count, std::uint8_t background, std::uint8_t* composited);
void CompositeBgraAvx2(const std::uint8_t* pixels, std::size_t count, std::uint8_t background, std::uint8_t* composited);
bool ProcessorHasAvx2();
void DrawBgrPixelsAvx2(const std::uint8_t* pixels, std::size_t count, char* text);
void DrawBgrxPixelsAvx2(const std::uint8_t* pixels, std::size_t count, char* text);
void DrawMasked16Avx2(const Masked16& kernel, const std::uint8_t* pixels, std::size_t count, char* text);

// `count` pixels of one palette index each, looked up 32 at a time in
// registers: no pair table needed.
void DrawIndexedPixelsAvx2(const std::uint8_t* pixels, std::size_t count, const IndexLevels& levels, char* text);
#endif

#if HOLVANE_HAVE_WASM_SIMD_KERNEL
// WebAssembly's 128-bit SIMD, 16 pixels a step: always there when compiled for.
void DrawBgrPixelsWasmSimd(const std::uint8_t* pixels, std::size_t count, char* text);
#endif

}  // namespace holvane
