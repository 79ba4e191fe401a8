// The AVX2 kernels, 32 pixels a step, chosen at run time.
#include "convert/row_kernels.h"

#if HOLVANE_HAVE_SSSE3_KERNEL

#include <immintrin.h>

#include "convert/character_ramp.h"

namespace holvane {
namespace {

// Four pixels from each of two 16-byte loads, at `low` and `high` (one per
// 128-bit lane): their weighted sums 30R + 59G + 11B. `kStride` is 3 for
// blue, green, red, or 4 with a fourth byte.
template <int kStride = 3>
[[gnu::target("avx2")]] inline __m256i WeightedSums8(const std::uint8_t* low, const std::uint8_t* high) {
    constexpr char s = kStride;
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, s, s + 1, s + 2, -1, 2 * s, 2 * s + 1, 2 * s + 2, -1, 3 * s,
                                            3 * s + 1, 3 * s + 2, -1, 0, 1, 2, -1, s, s + 1, s + 2, -1, 2 * s,
                                            2 * s + 1, 2 * s + 2, -1, 3 * s, 3 * s + 1, 3 * s + 2, -1);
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

// An index's bits 5 and 6, each moved to the top of its byte.
struct Bits {
    __m256i bit5, bit6;
};

// The level pairs of 32 indexes from tables t on, 16 pairs each: 16, 32 or
// 64 of the 128 candidates.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pick16(const __m256i* tables, int t, __m256i low) {
    return _mm256_shuffle_epi8(tables[t], low);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pick32(const __m256i* tables, int t, __m256i low, const Bits& bits) {
    return _mm256_blendv_epi8(Pick16(tables, t, low), Pick16(tables, t + 1, low), bits.bit5);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pick64(const __m256i* tables, int t, __m256i low, const Bits& bits) {
    return _mm256_blendv_epi8(Pick32(tables, t, low, bits), Pick32(tables, t + 2, low, bits), bits.bit6);
}

// As the SSSE3 Blend, 16 lanes at a time.
[[gnu::target("avx2")]] inline __m256i Blend16(__m256i colours, __m256i alpha, bool white) {
    const __m256i sums = white ? _mm256_sub_epi16(_mm256_set1_epi16(-384),  // 65152
                                                  _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(255), colours), alpha))
                               : _mm256_add_epi16(_mm256_mullo_epi16(colours, alpha), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(1)), _mm256_srli_epi16(sums, 8)), 8);
}

// A Masked16 in registers, made once for a row.
struct Masked16Registers {
    __m256i mask[3], multiplier[3], offset[3], magic[3];
    __m128i shift[3], magicShift[3];
    bool scaled[3];
};

[[gnu::target("avx2")]] inline Masked16Registers RegistersOf(const Masked16& kernel) {
    Masked16Registers registers;
    for (std::size_t c = 0; c < 3; ++c) {
        // A channel that is always 0 is masked to nothing.
        registers.mask[c] = _mm256_set1_epi16(static_cast<short>(kernel.max[c] == 0 ? 0 : kernel.mask[c]));
        registers.shift[c] = _mm_cvtsi32_si128(kernel.shift[c]);
        registers.scaled[c] = kernel.magic[c] != 0;
        registers.multiplier[c] = _mm256_set1_epi16(510);
        registers.offset[c] = _mm256_set1_epi16(static_cast<short>(kernel.max[c]));
        registers.magic[c] = _mm256_set1_epi16(static_cast<short>(kernel.magic[c]));
        registers.magicShift[c] = _mm_cvtsi32_si128(kernel.magicShift[c]);
    }
    return registers;
}

// One channel of 16 pixels of 16 bits, scaled to 0-255.
[[gnu::target("avx2")]] inline __m256i Masked16Channel(const Masked16Registers& k, __m256i values, std::size_t c) {
    const __m256i value = _mm256_srl_epi16(_mm256_and_si256(values, k.mask[c]), k.shift[c]);
    if (!k.scaled[c]) {
        return value;
    }
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(value, k.multiplier[c]), k.offset[c]);
    return _mm256_srl_epi16(_mm256_mulhi_epu16(sum, k.magic[c]), k.magicShift[c]);
}

// The ramp levels of the 16 pixels at `at`.
[[gnu::target("avx2")]] inline __m256i Masked16Levels(const Masked16Registers& k, const std::uint8_t* at) {
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(Masked16Channel(k, values, 0), _mm256_set1_epi16(11)),
                         _mm256_mullo_epi16(Masked16Channel(k, values, 1), _mm256_set1_epi16(59))),
        _mm256_mullo_epi16(Masked16Channel(k, values, 2), _mm256_set1_epi16(30)));
    return RampIndexes16(sum);
}

}  // namespace

[[gnu::target("avx2")]] void CompositeBgraAvx2(const std::uint8_t* pixels, std::size_t count, std::uint8_t background,
                                               std::uint8_t* composited) {
    if (background != 0 && background != 255) {
        CompositeBgraScalar(pixels, count, background, composited);
        return;
    }
    const bool white = background == 255;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaLow = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1,
                                              3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m256i alphaHigh = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1,
                                               11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        // Per 128-bit lane, as four pixels each: the packs put them back in order.
        const __m256i bgra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * x));
        const __m256i low = Blend16(_mm256_unpacklo_epi8(bgra, zero), _mm256_shuffle_epi8(bgra, alphaLow), white);
        const __m256i high = Blend16(_mm256_unpackhi_epi8(bgra, zero), _mm256_shuffle_epi8(bgra, alphaHigh), white);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(composited + 4 * x), _mm256_packus_epi16(low, high));
    }
    CompositeBgraSsse3(pixels + 4 * x, count - x, background, composited + 4 * x);
}

[[gnu::target("avx2")]] void DrawMasked16Avx2(const Masked16& kernel, const std::uint8_t* pixels, std::size_t count,
                                              char* text) {
    const __m256i ramp = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(CharacterRamp)));
    // In registers, and a copy: the text's stores could otherwise be the kernel's.
    const Masked16Registers registers = RegistersOf(kernel);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        // The packs go by lane: pixels 0-7, 16-23, 8-15, 24-31, put back in order.
        const __m256i packed =
            _mm256_packus_epi16(Masked16Levels(registers, pixels + 2 * x), Masked16Levels(registers, pixels + 2 * x + 32));
        const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + x), _mm256_shuffle_epi8(ramp, ordered));
    }
    DrawMasked16Scalar(kernel, pixels + 2 * x, count - x, text + x);
}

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

[[gnu::target("avx2")]] void DrawBgrxPixelsAvx2(const std::uint8_t* pixels, std::size_t count, char* text) {
    const __m256i ramp = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(CharacterRamp)));
    std::size_t x = 0;
    // As for three bytes a pixel: lane 0 draws pixels 0-15 of the step, lane 1 pixels 16-31.
    for (; x + 32 <= count; x += 32) {
        const std::uint8_t* p = pixels + 4 * x;
        const __m256i first = _mm256_packs_epi32(WeightedSums8<4>(p, p + 64), WeightedSums8<4>(p + 16, p + 80));
        const __m256i second = _mm256_packs_epi32(WeightedSums8<4>(p + 32, p + 96), WeightedSums8<4>(p + 48, p + 112));
        const __m256i indexes = _mm256_packus_epi16(RampIndexes16(first), RampIndexes16(second));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + x), _mm256_shuffle_epi8(ramp, indexes));
    }
    DrawBgrxPixelsSsse3(pixels + 4 * x, count - x, text + x);
}

[[gnu::target("avx2")]] void DrawIndexedPixelsAvx2(const std::uint8_t* pixels, std::size_t count, const IndexLevels& levels,
                                                   char* text) {
    // The 128 level pairs as 8 tables of 16, each in both lanes: bits 1 to 4
    // of an index pick within a table, and each of bits 5, 6 and 7 halves the
    // candidates, by a tree of blends walked depth first (few registers
    // live). Bit 0 then picks the half of the pair, and the level its
    // character.
    __m256i tables[8];
    for (int t = 0; t < 8; ++t) {
        tables[t] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels.data() + 16 * t)));
    }
    const __m256i ramp = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(CharacterRamp)));
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i indexes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
        const __m256i pairIndexes = _mm256_and_si256(_mm256_srli_epi16(indexes, 1), lowNibble);
        // A blend takes the top bit of each byte: bit 5, 6, then 7 of the index.
        const Bits bits{_mm256_slli_epi16(indexes, 2), _mm256_slli_epi16(indexes, 1)};
        const __m256i pairs =
            _mm256_blendv_epi8(Pick64(tables, 0, pairIndexes, bits), Pick64(tables, 4, pairIndexes, bits), indexes);
        const __m256i odd = _mm256_slli_epi16(indexes, 7);
        const __m256i level = _mm256_and_si256(_mm256_blendv_epi8(pairs, _mm256_srli_epi16(pairs, 4), odd), lowNibble);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + x), _mm256_shuffle_epi8(ramp, level));
    }
    for (; x < count; ++x) {
        text[x] = CharacterRamp[levels[pixels[x] / 2] >> (pixels[x] % 2 * 4) & 0x0F];
    }
}

}  // namespace holvane

#endif
