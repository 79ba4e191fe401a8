// The 24-bit kernel with SSSE3, 16 pixels a step, chosen at run time.
#include "convert/row_kernels.h"

#if HOLVANE_HAVE_SSSE3_KERNEL

#include <immintrin.h>

#include "convert/character_ramp.h"

namespace holvane {
namespace {

// Four pixels from one 16-byte load at `bgr`: their weighted sums 30R +
// 59G + 11B. `kStride` is 3 for blue, green, red, or 4 with a fourth byte.
template <int kStride = 3>
[[gnu::target("ssse3")]] inline __m128i WeightedSums4(const std::uint8_t* bgr) {
    constexpr char s = kStride;
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, s, s + 1, s + 2, -1, 2 * s, 2 * s + 1, 2 * s + 2, -1, 3 * s,
                                         3 * s + 1, 3 * s + 2, -1);
    const __m128i weights = _mm_setr_epi8(11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0);
    const __m128i pixels = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)), spread);
    // (11B + 59G, 30R) in 16-bit lanes, then added in pairs to 32-bit sums.
    return _mm_madd_epi16(_mm_maddubs_epi16(pixels, weights), _mm_set1_epi16(1));
}

// sum / 1600 as (sum >> 6) * 2622 >> 16, exact for sums up to 25500.
[[gnu::target("ssse3")]] inline __m128i RampIndexes8(__m128i sums) {
    return _mm_mulhi_epu16(_mm_srli_epi16(sums, 6), _mm_set1_epi16(2622));
}

// (c * a + B * (255 - a) + 127) / 255 in each 16-bit lane, B 0 or 255: the
// sum is c * a + 127, or 65152 - (255 - c) * a; the division as
// (x + 1 + (x >> 8)) >> 8, exact below 65536.
[[gnu::target("ssse3")]] inline __m128i Blend(__m128i colours, __m128i alpha, bool white) {
    const __m128i sums = white ? _mm_sub_epi16(_mm_set1_epi16(-384),  // 65152
                                               _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), colours), alpha))
                               : _mm_add_epi16(_mm_mullo_epi16(colours, alpha), _mm_set1_epi16(127));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sums, _mm_set1_epi16(1)), _mm_srli_epi16(sums, 8)), 8);
}

}  // namespace

[[gnu::target("ssse3")]] bool ProcessorHasSsse3() { return __builtin_cpu_supports("ssse3"); }

[[gnu::target("ssse3")]] void DrawBgrPixelsSsse3(const std::uint8_t* pixels, std::size_t count, char* text) {
    const __m128i ramp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(CharacterRamp));
    std::size_t x = 0;
    // Each load takes 16 bytes for 12: stop while 4 bytes past the last pixel
    // would still be read.
    for (; x + 18 <= count; x += 16) {
        const std::uint8_t* bgr = pixels + 3 * x;
        const __m128i low = _mm_packs_epi32(WeightedSums4(bgr), WeightedSums4(bgr + 12));
        const __m128i high = _mm_packs_epi32(WeightedSums4(bgr + 24), WeightedSums4(bgr + 36));
        const __m128i indexes = _mm_packus_epi16(RampIndexes8(low), RampIndexes8(high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + x), _mm_shuffle_epi8(ramp, indexes));
    }
    DrawBgrPixelsScalar(pixels + 3 * x, count - x, text + x);
}

[[gnu::target("ssse3")]] void DrawBgrxPixelsSsse3(const std::uint8_t* pixels, std::size_t count, char* text) {
    const __m128i ramp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(CharacterRamp));
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const std::uint8_t* bgrx = pixels + 4 * x;
        const __m128i low = _mm_packs_epi32(WeightedSums4<4>(bgrx), WeightedSums4<4>(bgrx + 16));
        const __m128i high = _mm_packs_epi32(WeightedSums4<4>(bgrx + 32), WeightedSums4<4>(bgrx + 48));
        const __m128i indexes = _mm_packus_epi16(RampIndexes8(low), RampIndexes8(high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + x), _mm_shuffle_epi8(ramp, indexes));
    }
    DrawBgrxPixelsScalar(pixels + 4 * x, count - x, text + x);
}

[[gnu::target("ssse3")]] void CompositeBgraSsse3(const std::uint8_t* pixels, std::size_t count, std::uint8_t background,
                                                std::uint8_t* composited) {
    if (background != 0 && background != 255) {
        CompositeBgraScalar(pixels, count, background, composited);
        return;
    }
    const bool white = background == 255;
    const __m128i zero = _mm_setzero_si128();
    // Each pixel's alpha byte in all four of its 16-bit lanes.
    const __m128i alphaLow = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m128i alphaHigh = _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    std::size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i bgra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * x));
        const __m128i low = Blend(_mm_unpacklo_epi8(bgra, zero), _mm_shuffle_epi8(bgra, alphaLow), white);
        const __m128i high = Blend(_mm_unpackhi_epi8(bgra, zero), _mm_shuffle_epi8(bgra, alphaHigh), white);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(composited + 4 * x), _mm_packus_epi16(low, high));
    }
    CompositeBgraScalar(pixels + 4 * x, count - x, background, composited + 4 * x);
}

}  // namespace holvane

#endif
