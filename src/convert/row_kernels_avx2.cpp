// The AVX2 kernels, 32 pixels a step, chosen at run time.
#include "convert/row_kernels.h"

#if HOLVANE_HAVE_SSSE3_KERNEL

#include <immintrin.h>

#include "convert/character_ramp.h"

namespace holvane {
namespace {

// Four pixels from each of two 16-byte loads, at `low` and `high` (one per
// 128-bit lane): their weighted sums 30R + 59G + 11B.
[[gnu::target("avx2")]] inline __m256i WeightedSums8(const std::uint8_t* low, const std::uint8_t* high) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i weights = _mm256_setr_epi8(11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0,
                                             11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0);
    const __m256i bgr = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low));
    const __m256i pixels = _mm256_shuffle_epi8(bgr, spread);
    return _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, weights), _mm256_set1_epi16(1));
}

// sum / 1600 as (sum >> 6) * 2622 >> 16, exact for sums up to 25500.
[[gnu::target("avx2")]] inline __m256i RampIndexes16(__m256i sums) {
    return _mm256_mulhi_epu16(_mm256_srli_epi16(sums, 6), _mm256_set1_epi16(2622));
}

// An index's bits 4, 5 and 6, each moved to the top of its byte.
struct Bits {
    __m256i bit4, bit5, bit6;
};

// The characters of 32 indexes from tables t on, 16 characters each: 16, 32,
// 64 or 128 of the 256 candidates.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pick16(const __m256i* tables, int t, __m256i low) {
    return _mm256_shuffle_epi8(tables[t], low);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pick32(const __m256i* tables, int t, __m256i low, const Bits& bits) {
    return _mm256_blendv_epi8(Pick16(tables, t, low), Pick16(tables, t + 1, low), bits.bit4);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pick64(const __m256i* tables, int t, __m256i low, const Bits& bits) {
    return _mm256_blendv_epi8(Pick32(tables, t, low, bits), Pick32(tables, t + 2, low, bits), bits.bit5);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pick128(const __m256i* tables, int t, __m256i low, const Bits& bits) {
    return _mm256_blendv_epi8(Pick64(tables, t, low, bits), Pick64(tables, t + 4, low, bits), bits.bit6);
}

}  // namespace

[[gnu::target("avx2")]] bool ProcessorHasAvx2() { return __builtin_cpu_supports("avx2"); }

[[gnu::target("avx2")]] void DrawBgrPixelsAvx2(const std::uint8_t* pixels, std::size_t count, char* text) {
    const __m256i ramp = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(CharacterRamp)));
    std::size_t x = 0;
    // Lane 0 draws pixels 0-15 of the step, lane 1 pixels 16-31, so that
    // the in-lane packs leave them in order. The last load reads 16 bytes
    // for 12: stop while 4 bytes past the last pixel would still be read.
    for (; x + 34 <= count; x += 32) {
        const std::uint8_t* bgr = pixels + 3 * x;
        const __m256i first = _mm256_packs_epi32(WeightedSums8(bgr, bgr + 48), WeightedSums8(bgr + 12, bgr + 60));
        const __m256i second = _mm256_packs_epi32(WeightedSums8(bgr + 24, bgr + 72), WeightedSums8(bgr + 36, bgr + 84));
        const __m256i indexes = _mm256_packus_epi16(RampIndexes16(first), RampIndexes16(second));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + x), _mm256_shuffle_epi8(ramp, indexes));
    }
    DrawBgrPixelsSsse3(pixels + 3 * x, count - x, text + x);
}

[[gnu::target("avx2")]] void DrawIndexedPixelsAvx2(const std::uint8_t* pixels, std::size_t count,
                                                   const IndexCharacters& characters, char* text) {
    // The 256 characters as 16 tables of 16, each in both lanes: the low
    // nibble of an index picks within a table, and each bit of the high
    // nibble halves the candidates, by a tree of blends. The tree is walked
    // depth first, so that few registers are live at once.
    __m256i tables[16];
    for (int t = 0; t < 16; ++t) {
        tables[t] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(characters.data() + 16 * t)));
    }
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i indexes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
        const __m256i low = _mm256_and_si256(indexes, lowNibble);
        // A blend takes the top bit of each byte: bit 4, 5, 6, then 7 of the index.
        const Bits bits{_mm256_slli_epi16(indexes, 3), _mm256_slli_epi16(indexes, 2), _mm256_slli_epi16(indexes, 1)};
        const __m256i characters32 =
            _mm256_blendv_epi8(Pick128(tables, 0, low, bits), Pick128(tables, 8, low, bits), indexes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + x), characters32);
    }
    for (; x < count; ++x) {
        text[x] = characters[pixels[x]];
    }
}

}  // namespace holvane

#endif
