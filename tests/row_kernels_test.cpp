// The row kernels, each one directly: every colour, and every width around
// the block edges, with buffers sized exactly so that AddressSanitizer sees
// any byte read or written past them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/row_kernels.h"

namespace holvane {
namespace {

// Sixteen characters from darkest to lightest, one for each 16 steps of brightness.
const char* const kRamp = "#M@HX$%+/;:=-,. ";

// Brightness as documented: (30R + 59G + 11B) / 100, then / 16.
char Documented(unsigned red, unsigned green, unsigned blue) {
    // The weights add up to 100, so brightness stays within 255 and the index within 15. Both
    // divisions truncate: pure red gives 7650 / 100 = 76, then 76 / 16 = 4, which is 'X'.
    return kRamp[(30 * red + 59 * green + 11 * blue) / 100 / 16];
}

std::vector<std::pair<std::string, BgrKernel>> BgrKernels() {
    // The chosen kernel is run under its own entry even where it is the same function as another
    // one, so the choice itself is tested too. The vector kernels join only after a processor
    // check, because calling one on a processor without its instructions would crash the test.
    std::vector<std::pair<std::string, BgrKernel>> kernels = {{"scalar", DrawBgrPixelsScalar}, {"chosen", ChooseBgrKernel()}};
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (ProcessorHasSsse3()) {
        kernels.emplace_back("ssse3", DrawBgrPixelsSsse3);
    }
    if (ProcessorHasAvx2()) {
        kernels.emplace_back("avx2", DrawBgrPixelsAvx2);
    }
#endif
    return kernels;
}

TEST(BgrKernels, EveryColour) {
    // Pixel n holds colour n, about 50 MB in all, so the position of a wrong character is also the
    // colour that caused it.
    std::vector<std::uint8_t> pixels(3u << 24);
    std::string expected(1u << 24, '?');
    for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
        const unsigned red = colour >> 16, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
        pixels[3 * colour] = static_cast<std::uint8_t>(blue);
        pixels[3 * colour + 1] = static_cast<std::uint8_t>(green);
        pixels[3 * colour + 2] = static_cast<std::uint8_t>(red);
        expected[colour] = Documented(red, green, blue);
    }
    for (const auto& [name, kernel] : BgrKernels()) {
        std::string text(expected.size(), '?');
        kernel(pixels.data(), expected.size(), text.data());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Comparing one character at a time stops at the first wrong colour and names it,
            // where comparing the strings would print 16 MiB of text. The assertion leaves the
            // test, so kernels later in the list are then not run.
            ASSERT_EQ(text[i], expected[i]) << name << ": colour 0x" << std::hex << i;
        }
    }
}

TEST(BgrKernels, EveryWidthAroundTheBlockEdges) {
    for (const auto& [name, kernel] : BgrKernels()) {
        // Widths up to 70 pass the multiples of 16 and 32 as far as 64, with widths just below and
        // above each. At width 0 the vectors may hand over null pointers, which the kernel must
        // not touch.
        for (std::size_t width = 0; width <= 70; ++width) {
            std::vector<std::uint8_t> pixels(3 * width);
            std::string expected;
            for (std::size_t x = 0; x < width; ++x) {
                // 37 is odd, so the 70 levels are all different and a shifted or swapped pixel
                // shows up. With equal channels the brightness is the level itself: x = 5 gives
                // 185, and 185 / 16 = 11 is '='.
                const auto level = static_cast<std::uint8_t>(x * 37 % 256);
                pixels[3 * x] = pixels[3 * x + 1] = pixels[3 * x + 2] = level;
                expected += kRamp[level / 16];
            }
            std::vector<char> text(width);  // exact: no room for a stray byte
            kernel(pixels.data(), width, text.data());
            EXPECT_EQ(std::string(text.begin(), text.end()), expected) << name << ", width " << width;
        }
    }
}

std::vector<std::pair<std::string, BgrxKernel>> BgrxKernels() {
    // Put together like the list for three-byte pixels, with the same processor checks before a
    // vector kernel is added.
    std::vector<std::pair<std::string, BgrxKernel>> kernels = {{"scalar", DrawBgrxPixelsScalar}, {"chosen", ChooseBgrxKernel()}};
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (ProcessorHasSsse3()) {
        kernels.emplace_back("ssse3", DrawBgrxPixelsSsse3);
    }
    if (ProcessorHasAvx2()) {
        kernels.emplace_back("avx2", DrawBgrxPixelsAvx2);
    }
#endif
    return kernels;
}

TEST(BgrxKernels, EveryColourAtEveryWidthTheFourthByteIgnored) {
    std::vector<std::uint8_t> pixels(4u << 24);
    std::string expected(1u << 24, '?');
    for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
        const unsigned red = colour >> 16, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
        // The fourth byte is the low byte of colour * 7, so it changes from pixel to pixel, and a
        // kernel that mixed it into the brightness would draw wrong characters. Colour 37, for
        // one, gets 259 mod 256 = 3.
        const std::uint8_t bgrx[4] = {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                      static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(colour * 7)};
        std::copy_n(bgrx, 4, pixels.data() + 4 * colour);
        expected[colour] = Documented(red, green, blue);
    }
    for (const auto& [name, kernel] : BgrxKernels()) {
        std::string text(expected.size(), '?');
        kernel(pixels.data(), expected.size(), text.data());
        for (std::size_t i = 0; i < text.size(); ++i) {
            ASSERT_EQ(text[i], expected[i]) << name << ": colour 0x" << std::hex << i;
        }
        // These pixels end exactly where the buffer does, so the text must equal the last
        // characters of the full result, and a read beyond the final pixel leaves the allocation.
        for (std::size_t width = 0; width <= 70; ++width) {
            // The last pixels of the table: no room past them for a stray read.
            const std::uint8_t* last = pixels.data() + pixels.size() - 4 * width;
            std::vector<char> exact(width);
            kernel(last, width, exact.data());
            EXPECT_EQ(std::string(exact.begin(), exact.end()), expected.substr(expected.size() - width)) << name << ", width " << width;
        }
    }
}

TEST(Masked16Kernels, EveryPixelOfCommonLayoutsAsTheFormulaSays) {
    struct Layout {
        std::uint32_t red, green, blue;
    };
    // In turn: 5-6-5, 5-5-5 and 4-4-4 bits, 5-6-5 with red and blue exchanged, 3-3-2 in the high
    // bits with the low byte unused, and 8 bits of red with 4 of green and no blue at all.
    const Layout layouts[] = {{0xF800, 0x07E0, 0x001F}, {0x7C00, 0x03E0, 0x001F}, {0x0F00, 0x00F0, 0x000F},
                              {0x001F, 0x07E0, 0xF800}, {0xE000, 0x1C00, 0x0300}, {0xFF00, 0x00F0, 0x0000}};
    // (v * 510 + max) / (2 * max), written out here.
    auto scaled = [](std::uint32_t pixel, std::uint32_t mask) -> unsigned {
        // A zero mask has no set bit to end the loop below, and its max of 0 would be a divisor.
        if (mask == 0) {
            return 0;
        }
        unsigned shift = 0;
        while ((mask >> shift & 1) == 0) {
            ++shift;
        }
        const std::uint32_t max = mask >> shift;
        return static_cast<unsigned>(((pixel & mask) >> shift) * 510 + max) / (2 * max);
    };
    // Each 16-bit value is stored once, low byte first, at twice its own value, so a position in
    // the text is the pixel value drawn there.
    std::vector<std::uint8_t> pixels(2 * 65536);
    for (std::uint32_t value = 0; value < 65536; ++value) {
        pixels[2 * value] = static_cast<std::uint8_t>(value);
        pixels[2 * value + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    for (const Layout& layout : layouts) {
        Masked16 kernel;
        // The masks are passed blue, green, red, the reverse of the order in Layout; swapping them
        // would exchange the weights of red and blue.
        ASSERT_TRUE(Masked16For({layout.blue, layout.green, layout.red}, kernel)) << std::hex << layout.red;
        std::string expected(65536, '?');
        for (std::uint32_t value = 0; value < 65536; ++value) {
            expected[value] = Documented(scaled(value, layout.red), scaled(value, layout.green), scaled(value, layout.blue));
        }
        std::vector<std::pair<std::string, void (*)(const Masked16&, const std::uint8_t*, std::size_t, char*)>> kernels = {
            {"scalar", DrawMasked16Scalar}};
#if HOLVANE_HAVE_SSSE3_KERNEL
        if (ProcessorHasAvx2()) {
            kernels.emplace_back("avx2", DrawMasked16Avx2);
        }
#endif
        for (const auto& [name, draw] : kernels) {
            std::string text(65536, '?');
            draw(kernel, pixels.data(), 65536, text.data());
            EXPECT_EQ(text, expected) << name << " " << std::hex << layout.red;
            // 31 and 33 lie on either side of a 32-pixel block, and 70 is two such blocks and a
            // remainder of 6.
            for (std::size_t width : {0u, 1u, 31u, 33u, 70u}) {
                std::vector<char> exact(width);  // the last pixels: nothing read or written past them
                draw(kernel, pixels.data() + pixels.size() - 2 * width, width, exact.data());
                EXPECT_EQ(std::string(exact.begin(), exact.end()), expected.substr(65536 - width)) << name << ", width " << width;
            }
        }
    }
    Masked16 kernel;
    // The other two masks are sound four-bit ones, so the refusal comes from the gaps in 0x0505.
    EXPECT_FALSE(Masked16For({0x0505, 0x00F0, 0x0F00}, kernel)) << "a mask that is not contiguous";
    // A zero mask was accepted in the last layout above, so here it is the width of 0x01FF that is
    // refused.
    EXPECT_FALSE(Masked16For({0x01FF, 0x0000, 0x0000}, kernel)) << "9 bits";
}

// A palette's characters and the same as packed levels, from a level per index.
struct IndexTables {
    IndexCharacters characters;
    // Starts at zero because TablesFor ORs the levels in, two to a byte.
    IndexLevels levels{};
};

template <class LevelOf>
IndexTables TablesFor(LevelOf levelOf) {
    IndexTables tables;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t level = levelOf(i) % 16;
        tables.characters[i] = kRamp[level];
        // An even index takes the low four bits of its byte and an odd one the high four: index 5
        // with level 9 puts 0x90 into byte 2.
        tables.levels[i / 2] = static_cast<std::uint8_t>(tables.levels[i / 2] | level << (i % 2 * 4));
    }
    return tables;
}

// Both 8-bit kernels on the same pixels; the pair table is the fallback.
void ExpectBothKernelsDraw(const IndexTables& tables, const std::vector<std::uint8_t>& pixels, const char* what,
                           std::size_t value) {
    // Looks up one pixel at a time, with no pairs or packing, so it depends on neither kernel's
    // method.
    std::string expected;
    for (std::uint8_t index : pixels) {
        expected += tables.characters[index];
    }
    auto pairs = std::make_unique<IndexPairCharacters>();
    FillPairCharacters(tables.characters, *pairs);
    std::vector<char> text(pixels.size());  // exact: no room for a stray byte
    DrawIndexedPixels(pixels.data(), pixels.size(), *pairs, text.data());
    // A failed assertion leaves this helper but not the test that called it, so the caller's loop
    // goes on to its next width or rotation.
    ASSERT_EQ(std::string(text.begin(), text.end()), expected) << "pairs, " << what << " " << value;
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (ProcessorHasAvx2()) {
        std::vector<char> wide(pixels.size());
        DrawIndexedPixelsAvx2(pixels.data(), pixels.size(), tables.levels, wide.data());
        ASSERT_EQ(std::string(wide.begin(), wide.end()), expected) << "avx2, " << what << " " << value;
    }
#endif
}

TEST(IndexedKernel, EveryIndexAndEveryWidth) {
    const IndexTables tables = TablesFor([](std::size_t i) { return i * 7 + i / 16; });
    for (std::size_t width = 0; width <= 300; ++width) {
        std::vector<std::uint8_t> pixels(width);
        for (std::size_t x = 0; x < width; ++x) {
            // 131 is odd, so any 256 neighbouring pixels hold each index once, and from width 256
            // on every index occurs. Adding the width also changes the indexes from one row to the
            // next: at width 300, x = 1 gives 431 mod 256 = 175.
            pixels[x] = static_cast<std::uint8_t>((x * 131 + width) % 256);
        }
        ExpectBothKernelsDraw(tables, pixels, "width", width);
    }
}

TEST(IndexedKernel, EveryIndexInEveryPosition) {
    // All 256 indexes, each at every one of the 32 places of a step, against
    // levels that differ between neighbouring indexes and between the two
    // indexes of a pair, under each of 16 rotations of the levels.
    std::vector<std::uint8_t> pixels(256 * 33);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // For pixel i = 32q + p this is ((33q + p) mod 256) ^ p. With p fixed, 256 steps of q
        // reach all 256 indexes, since 33 is odd and the XOR only reorders them; the buffer holds
        // 264 steps. Pixel 70 has q = 2 and p = 6, giving 72 ^ 6 = 78.
        pixels[i] = static_cast<std::uint8_t>(i * 33 / 32 % 256 ^ i % 32);
    }
    for (std::size_t shift = 0; shift < 16; ++shift) {
        // The level is the XOR of the index's two hex digits, plus the rotation, mod 16. The
        // indexes of a pair differ in their lowest bit, so their levels differ too. Index 0x5A
        // gives 15, which rotation 1 turns into 0.
        const IndexTables tables = TablesFor([shift](std::size_t i) { return (i ^ i >> 4) + shift; });
        ExpectBothKernelsDraw(tables, pixels, "rotation", shift);
    }
}

TEST(IndexedKernel, LevelsFollowThePalette) {
    LOGPALETTE palette{};
    for (std::size_t i = 0; i < 256; ++i) {
        // Red rises, green falls and blue jumps about, so no two entries are alike.
        palette.palPalEntry[i] = PALETTEENTRY{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                              static_cast<std::uint8_t>(i * 37), 0};
    }
    const IndexCharacters characters = CharactersForPalette(palette);
    const IndexLevels levels = LevelsForPalette(palette);
    for (std::size_t i = 0; i < 256; ++i) {
        // The pair kernel draws from the characters and the AVX2 kernel from the levels, so the
        // two tables must agree on each index or the picture would depend on the processor. This
        // checks their agreement, not the brightness itself.
        EXPECT_EQ(kRamp[levels[i / 2] >> (i % 2 * 4) & 0x0F], characters[i]) << "index " << i;
    }
}

}  // namespace
}  // namespace holvane
