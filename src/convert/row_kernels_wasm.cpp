// The 24-bit kernel with WebAssembly SIMD, 16 pixels a step.
#include "convert/row_kernels.h"

#if HOLVANE_HAVE_WASM_SIMD_KERNEL

#include <wasm_simd128.h>

#include "convert/character_ramp.h"

namespace holvane {
namespace {

// One channel of 16 pixels from their 48 bytes: byte `first` of each pixel
// (0 blue, 1 green, 2 red), gathered by three swizzles (an index past 15
// gives 0).
inline v128_t Channel(v128_t a, v128_t b, v128_t c, int first) {
    // Part 0, 1 or 2 stands for a, b or c. Each wanted byte lies in just one of them and the other
    // two swizzles give 0 there, so OR joins the three. Red of pixel 5 is byte 3 * 5 + 2 = 17:
    // index 1 in b, out of range in a and c.
    auto indexes = [first](int part) {
        std::uint8_t lanes[16];
        for (int i = 0; i < 16; ++i) {
            const int at = 3 * i + first - 16 * part;
            lanes[i] = at >= 0 && at < 16 ? static_cast<std::uint8_t>(at) : 0x80;
        }
        return wasm_v128_load(lanes);
    };
    return wasm_v128_or(wasm_v128_or(wasm_i8x16_swizzle(a, indexes(0)), wasm_i8x16_swizzle(b, indexes(1))),
                        wasm_i8x16_swizzle(c, indexes(2)));
}

// RampIndex of eight 16-bit sums, as two halves of 32-bit products.
inline v128_t RampIndexes8(v128_t sums) {
    // 10486 / 2^24 is just over 1 / 1600, close enough that the truncated quotient is exact up to
    // 25500: 23999 gives 14, 24000 gives 15 and 25500 still 15.
    const v128_t factor = wasm_i16x8_splat(10486);
    const v128_t low = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(sums, factor), 24);
    const v128_t high = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(sums, factor), 24);
    return wasm_u16x8_narrow_i32x4(low, high);
}

// The weights add up to 100, so the largest sum is 255 * 100 = 25500 and fits a 16-bit lane.
inline v128_t WeightedSums8(v128_t red, v128_t green, v128_t blue) {
    return wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_mul(red, wasm_i16x8_splat(30)),
                                         wasm_i16x8_mul(green, wasm_i16x8_splat(59))),
                          wasm_i16x8_mul(blue, wasm_i16x8_splat(11)));
}

}  // namespace

void DrawBgrPixelsWasmSimd(const std::uint8_t* pixels, std::size_t count, char* text) {
    const v128_t ramp = wasm_v128_load(CharacterRamp);
    std::size_t x = 0;
    // A step reads exactly its own 48 bytes, so it needs no margin after the last pixel: 40 pixels
    // take two steps and leave 8 to the scalar kernel.
    for (; x + 16 <= count; x += 16) {
        const std::uint8_t* bgr = pixels + 3 * x;
        const v128_t a = wasm_v128_load(bgr);
        const v128_t b = wasm_v128_load(bgr + 16);
        const v128_t c = wasm_v128_load(bgr + 32);
        const v128_t blue = Channel(a, b, c, 0);
        const v128_t green = Channel(a, b, c, 1);
        const v128_t red = Channel(a, b, c, 2);
        const v128_t low = RampIndexes8(WeightedSums8(wasm_u16x8_extend_low_u8x16(red),
                                                      wasm_u16x8_extend_low_u8x16(green),
                                                      wasm_u16x8_extend_low_u8x16(blue)));
        const v128_t high = RampIndexes8(WeightedSums8(wasm_u16x8_extend_high_u8x16(red),
                                                       wasm_u16x8_extend_high_u8x16(green),
                                                       wasm_u16x8_extend_high_u8x16(blue)));
        // Low holds pixels 0 to 7 and high 8 to 15, an order the narrowing keeps.
        wasm_v128_store(text + x, wasm_i8x16_swizzle(ramp, wasm_u8x16_narrow_i16x8(low, high)));
    }
    DrawBgrPixelsScalar(pixels + 3 * x, count - x, text + x);
}

}  // namespace holvane

#endif
