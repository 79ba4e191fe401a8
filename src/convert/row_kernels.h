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

// The fastest kernel this processor runs. Asked once per picture: the
// answer is not cached, since a cache would need a guard, and the library
// takes no lock.
BgrKernel ChooseBgrKernel();

// The two characters of every pair of adjacent palette indexes, looked up by
// the pair's two bytes as one 16-bit word in memory order (128 KiB).
using IndexPairCharacters = std::array<std::uint16_t, 65536>;
void FillPairCharacters(const IndexCharacters& characters, IndexPairCharacters& pairs);

// `count` pixels of one palette index each to `count` characters.
void DrawIndexedPixels(const std::uint8_t* pixels, std::size_t count, const IndexPairCharacters& pairs,
                       char* text);

// The kernels ChooseBgrKernel picks from.
void DrawBgrPixelsScalar(const std::uint8_t* pixels, std::size_t count, char* text);
#if HOLVANE_HAVE_SSSE3_KERNEL
bool ProcessorHasSsse3();
void DrawBgrPixelsSsse3(const std::uint8_t* pixels, std::size_t count, char* text);
bool ProcessorHasAvx2();
void DrawBgrPixelsAvx2(const std::uint8_t* pixels, std::size_t count, char* text);

// `count` pixels of one palette index each, looked up 32 at a time in
// registers: no pair table needed.
void DrawIndexedPixelsAvx2(const std::uint8_t* pixels, std::size_t count, const IndexLevels& levels, char* text);
#endif

#if HOLVANE_HAVE_WASM_SIMD_KERNEL
// WebAssembly's 128-bit SIMD, 16 pixels a step: always there when compiled for.
void DrawBgrPixelsWasmSimd(const std::uint8_t* pixels, std::size_t count, char* text);
#endif

}  // namespace holvane
