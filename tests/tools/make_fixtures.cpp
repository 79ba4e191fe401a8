// Writes sets of BMP files made by the project's writer:
//   make_fixtures differential DIR   well-formed files that any decoder reads
//   make_fixtures kinds DIR          well-formed files of the kinds only the drawing library draws
//   make_fixtures fuzzing DIR        all of those plus odd and broken ones, to start fuzzing from
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace {

using namespace holvane::testing;

// A small deterministic generator, the same on every platform.
struct Random {
    std::uint32_t state;
};
// A linear congruential step; unsigned arithmetic wraps at 32 bits, so the sequence depends on the
// seed alone. The low 8 bits of such a state repeat soonest and are shifted out, which leaves
// 24-bit results.
std::uint32_t Next(Random& random) {
    random.state = random.state * 1664525u + 1013904223u;
    return random.state >> 8;
}
std::uint8_t NextByte(Random& random) { return static_cast<std::uint8_t>(Next(random)); }

// Photo-like: smooth gradients with some noise, so every character shows.
std::vector<std::vector<Rgb>> ColourRows(std::size_t width, std::size_t height, Random& random) {
    std::vector<std::vector<Rgb>> rows(height, std::vector<Rgb>(width));
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const auto noise = static_cast<int>(Next(random) % 48) - 24;
            auto channel = [&](std::size_t base) {
                // Clamping keeps the noise from wrapping round in the cast: 250 plus 20 stays at
                // 255 rather than turning into 14. The noise runs from -24 to 23 and is shared by
                // the pixel's three channels.
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(base % 256) + noise, 0, 255));
            };
            // Red grows to the right and green downwards. Blue climbs by 97 a step and wraps at
            // 256, so x + y = 3 gives 291 - 256 = 35 before the noise.
            rows[y][x] = {channel(x * 255 / (width + 1)), channel(y * 255 / (height + 1)),
                          channel((x + y) * 97)};
        }
    }
    return rows;
}

// Indices below `colours`, in runs of random length, as RLE likes them.
std::vector<std::vector<std::uint8_t>> IndexRows(std::size_t width, std::size_t height, std::size_t colours,
                                                 Random& random) {
    std::vector<std::vector<std::uint8_t>> rows(height, std::vector<std::uint8_t>(width));
    for (auto& row : rows) {
        std::uint8_t value = 0;
        for (std::size_t x = 0; x < width; ++x) {
            // Two times in three the last index is repeated, which makes the runs. Each row starts
            // over from index 0, so no run carries on from the row before.
            if (Next(random) % 3 == 0) {
                value = static_cast<std::uint8_t>(Next(random) % colours);
            }
            row[x] = value;
        }
    }
    return rows;
}

std::vector<Rgb> RandomPalette(std::size_t count, Random& random) {
    std::vector<Rgb> palette(count);
    for (Rgb& entry : palette) {
        // Braces evaluate left to right, so the three draws land in the same channels with every
        // compiler; function arguments would not promise that.
        entry = {NextByte(random), NextByte(random), NextByte(random)};
    }
    return palette;
}

struct Writer {
    std::filesystem::path dir;
    int count = 0;
};

void Emit(Writer& writer, const std::string& name, const Bytes& file) {
    // WriteFile replaces a file that is already there, so a name used twice would lose a picture
    // while count still went up.
    WriteFile(writer.dir / (name + ".bmp"), file);
    ++writer.count;
}

void WriteWellFormed(Writer& writer) {
    // One generator with a fixed seed serves the whole function: a draw added or removed changes
    // the random content of the files after it.
    Random random{12345};
    const std::size_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 32, 33, 64, 65};
    for (std::uint32_t header : {40u, 12u, 108u, 124u}) {
        for (std::size_t width : widths) {
            for (std::size_t height : {1u, 2u, 5u}) {
                for (bool topDown : {false, true}) {
                    if (header == 12 && topDown) {
                        continue;  // OS/2 heights are unsigned
                    }
                    const std::string tag = std::to_string(header) + "_" + std::to_string(width) + "x" +
                                            std::to_string(height) + (topDown ? "_topdown" : "");
                    // One layout serves up to three files in turn, and fields set for one stay for
                    // the next. The 24-bit file goes first, while the palette is still empty and
                    // the compression 0.
                    BmpLayout layout;
                    layout.infoSize = header;
                    layout.width = static_cast<std::int32_t>(width);
                    layout.height = static_cast<std::int32_t>(height) * (topDown ? -1 : 1);
                    layout.pixels = StoreRows24(ColourRows(width, height, random), topDown);
                    Emit(writer, "rgb24_" + tag, WriteBmp(layout));

                    // A power of two from 2 to 256: a remainder of 3 gives 2 << 3 = 16.
                    const std::size_t colours = std::size_t{2} << (Next(random) % 8);
                    layout.bitCount = 8;
                    // The core header has no field for the number of colours, so its table is
                    // written full.
                    layout.palette = RandomPalette(header == 12 ? 256 : colours, random);
                    const auto indices = IndexRows(width, height, layout.palette.size(), random);
                    layout.pixels = StoreRows8(indices, topDown);
                    Emit(writer, "pal8_" + tag, WriteBmp(layout));

                    // The core header has no compression field either. The indexes are the ones
                    // just stored plain, so rle8 and pal8 files with the same tag hold the same
                    // picture.
                    if (header != 12) {
                        layout.compression = 1;
                        layout.pixels = EncodeRle8(indices, topDown);
                        Emit(writer, "rle8_" + tag, WriteBmp(layout));
                    }
                }
            }
        }
    }
    // A gap between the colour table and the rows, found through bfOffBits.
    for (std::uint32_t gap : {2u, 64u, 1000u}) {
        BmpLayout layout;
        layout.bitCount = 8;
        layout.width = 7;
        layout.height = 3;
        layout.palette = RandomPalette(252, random);
        // 54 is the 14-byte file header plus the 40-byte info header, and the table takes 252 * 4
        // = 1008 bytes, so rows without a gap would start at 1062; a gap of 2 puts them at 1064.
        layout.offBits = static_cast<std::uint32_t>(54 + 252 * 4 + gap);
        layout.pixels = StoreRows8(IndexRows(7, 3, 252, random));
        Emit(writer, "pal8_gap" + std::to_string(gap), WriteBmp(layout));
    }
    // Depths that load but are not drawn.
    for (std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{16}, std::uint16_t{32}}) {
        BmpLayout layout;
        layout.bitCount = bits;
        layout.width = 9;
        layout.height = 4;
        if (bits <= 8) {
            layout.palette = RandomPalette(std::size_t{1} << bits, random);
        }
        // Rows round up to whole 32-bit words: 9 pixels of 4 bits are 36 bits, so 2 words or 8
        // bytes.
        const std::size_t stride = (std::size_t{9} * bits + 31) / 32 * 4;
        for (std::size_t i = 0; i < stride * 4; ++i) {
            layout.pixels.push_back(NextByte(random));
        }
        Emit(writer, "depth" + std::to_string(bits), WriteBmp(layout));
    }
}

void WriteOddAndBroken(Writer& writer) {
    Random random{777};
    const auto indices = IndexRows(6, 4, 16, random);
    BmpLayout rle;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.width = 6;
    rle.height = 4;
    rle.palette = RandomPalette(16, random);
    // Three pixels of index 1, a jump of 2 columns and 1 row, then four literal indexes from
    // column 5, which run over the row's 6 columns. After the end of line come three literal 9s
    // with a byte of padding, and the end of bitmap.
    rle.pixels = {3, 1, 0, 2, 2, 1, 0, 4, 5, 6, 7, 8, 0, 0, 0, 3, 9, 9, 9, 0, 0, 1};
    Emit(writer, "rle8_delta", WriteBmp(rle));
    rle.pixels = {2, 5, 0, 1};
    Emit(writer, "rle8_early_end", WriteBmp(rle));
    // A run of 200 in a row of 6, four ends of line in a picture of 4 rows, then one more pixel
    // and no end of bitmap.
    rle.pixels = {200, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    Emit(writer, "rle8_past_last_row", WriteBmp(rle));
    rle.pixels = EncodeRle8(indices);
    rle.pixels.resize(rle.pixels.size() / 2);
    Emit(writer, "rle8_cut", WriteBmp(rle));

    for (std::uint32_t header : {16u, 20u, 36u, 64u}) {
        BmpLayout layout;
        layout.infoSize = header;
        layout.bitCount = 8;
        layout.width = 5;
        layout.height = 2;
        layout.palette = RandomPalette(256, random);
        layout.pixels = StoreRows8(IndexRows(5, 2, 256, random));
        Emit(writer, "os2_" + std::to_string(header), WriteBmp(layout));
    }
    const Bytes good = Picture24(ColourRows(5, 3, random));
    // The cuts leave an empty file, half the signature, all of it, the file header alone, part of
    // the info header's size, the fields before the compression, one byte less than the headers,
    // and 6 bytes of pixels.
    for (std::size_t cut : {0u, 1u, 2u, 14u, 17u, 30u, 53u, 60u}) {
        Emit(writer, "cut24_" + std::to_string(cut), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    Bytes wide = good;
    Put32(wide, 18, 0xFFFFFF);
    Emit(writer, "huge_width", wide);
    // The huge width is still in place. As a signed height this is the lowest 32-bit value, whose
    // negation does not fit in 32 bits.
    Put32(wide, 22, 0x80000000u);
    Emit(writer, "huge_height", wide);
    Bytes zeroWidth = good;
    Put32(zeroWidth, 18, 0);
    // Stored as 0xFFFFFFFD, which reads back as -3: three top-down rows of no pixels.
    Put32(zeroWidth, 22, static_cast<std::uint32_t>(-3));
    Emit(writer, "zero_width", zeroWidth);
    Bytes shortTable = Picture8(RandomPalette(3, random), IndexRows(4, 2, 200, random));
    Emit(writer, "short_table", shortTable);
}

// 1-, 2- and 4-bit, RLE4, 16- and 32-bit with and without bit fields and alpha.
void WriteEveryKind(Writer& writer) {
    Random random{777};
    // One pixel format to write; name becomes the start of the file's name. Letters such as bgrx
    // follow the bytes in the file: little-endian, a blue mask of 0xFF is the first byte.
    struct Masked {
        std::string name;
        unsigned bits;
        std::uint32_t compression;
        std::uint32_t infoSize;
        std::vector<std::uint32_t> masks;
    };
    const Masked masked[] = {
        {"rgb16", 16, 0, 40, {}},
        {"rgb32", 32, 0, 40, {}},
        {"rgb32_v5", 32, 0, 124, {}},
        {"bitfields16_565", 16, 3, 40, {0xF800, 0x07E0, 0x001F}},
        {"bitfields16_555", 16, 3, 40, {0x7C00, 0x03E0, 0x001F}},
        {"bitfields16_444_v2", 16, 3, 52, {0x0F00, 0x00F0, 0x000F}},
        {"bitfields16_1555_v3", 16, 3, 56, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"alphabitfields16_4444", 16, 6, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"bitfields32_bgrx", 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}},
        {"bitfields32_rgbx", 32, 3, 40, {0xFF, 0xFF00, 0xFF0000}},
        {"bitfields32_bgra_v4", 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"bitfields32_bgra_v5", 32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"bitfields32_101010", 32, 3, 40, {0x3FF00000, 0xFFC00, 0x3FF}},
        {"alphabitfields32_bgra", 32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    };
    // Odd widths leave the last byte of packed rows part-filled: 9 pixels of 1 bit take 2 bytes,
    // padded to 4.
    for (std::size_t width : {1u, 3u, 7u, 9u, 17u, 33u}) {
        for (std::size_t height : {1u, 4u}) {
            for (bool topDown : {false, true}) {
                const std::string tag = std::to_string(width) + "x" + std::to_string(height) + (topDown ? "_topdown" : "");
                // 24 bits too, for scaled text: the drawing library sums them apart.
                BmpLayout rgb;
                rgb.width = static_cast<std::int32_t>(width);
                // Three times the height in the tag, so rgb24_7x4 is 12 rows tall.
                rgb.height = static_cast<std::int32_t>(height * 3) * (topDown ? -1 : 1);
                rgb.pixels = StoreRows24(ColourRows(width, height * 3, random), topDown);
                Emit(writer, "rgb24_" + tag, WriteBmp(rgb));
                for (unsigned bits : {1u, 2u, 4u}) {
                    BmpLayout layout;
                    layout.bitCount = static_cast<std::uint16_t>(bits);
                    layout.width = static_cast<std::int32_t>(width);
                    layout.height = static_cast<std::int32_t>(height) * (topDown ? -1 : 1);
                    layout.palette = RandomPalette(std::size_t{1} << bits, random);
                    layout.pixels = StorePackedRows(bits, IndexRows(width, height, std::size_t{1} << bits, random), topDown);
                    Emit(writer, "bits" + std::to_string(bits) + "_" + tag, WriteBmp(layout));
                }
                for (const Masked& kind : masked) {
                    std::vector<std::vector<std::uint32_t>> rows(height, std::vector<std::uint32_t>(width));
                    for (auto& row : rows) {
                        for (auto& value : row) {
                            // Next gives 24 bits, so a second draw, shifted up by 16 before the
                            // exclusive or, fills the top byte as well.
                            value = Next(random) ^ Next(random) << 16;
                        }
                    }
                    BmpLayout layout;
                    layout.bitCount = static_cast<std::uint16_t>(kind.bits);
                    layout.compression = kind.compression;
                    layout.infoSize = kind.infoSize;
                    layout.masks = kind.masks;
                    layout.width = static_cast<std::int32_t>(width);
                    layout.height = static_cast<std::int32_t>(height) * (topDown ? -1 : 1);
                    layout.pixels = StoreValueRows(kind.bits, rows, topDown);
                    Emit(writer, kind.name + "_" + tag, WriteBmp(layout));
                }
                if (!topDown) {
                    BmpLayout layout;
                    layout.bitCount = 4;
                    layout.compression = 2;
                    layout.width = static_cast<std::int32_t>(width);
                    layout.height = static_cast<std::int32_t>(height);
                    layout.palette = RandomPalette(16, random);
                    layout.pixels = EncodeRle4(IndexRows(width, height, 16, random));
                    Emit(writer, "rle4_" + tag, WriteBmp(layout));
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Any other count of arguments leaves set unlike the three names and ends at the usage
    // message, so argv[2] is read only when it is there.
    const std::string set = argc == 3 ? argv[1] : "";
    if (set != "differential" && set != "kinds" && set != "fuzzing") {
        std::fprintf(stderr, "usage: make_fixtures differential|kinds|fuzzing DIR\n");
        return 64;
    }
    Writer writer{argv[2]};
    std::filesystem::create_directories(writer.dir);
    if (set != "kinds") {
        WriteWellFormed(writer);
    }
    if (set != "differential") {
        WriteEveryKind(writer);
    }
    if (set == "fuzzing") {
        WriteOddAndBroken(writer);
    }
    std::printf("wrote %d files to %s\n", writer.count, writer.dir.string().c_str());
    return 0;
}
