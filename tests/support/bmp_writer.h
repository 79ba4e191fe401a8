// Builds BMP files in memory for tests: a valid picture by default, and
// every header field open to change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace holvane::testing {

struct Rgb {
    std::uint8_t red, green, blue;
};

using Bytes = std::vector<std::uint8_t>;

struct BmpLayout {
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: top-down
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t infoSize = 40;              // 12 writes the OS/2 core header
    std::vector<Rgb> palette;                 // the colour table as stored
    std::optional<std::uint32_t> clrUsed;     // default: the palette's size, or 0 when full
    std::optional<std::uint32_t> offBits;     // default: right after the colour table
    // Bit fields (red, green, blue and maybe alpha): in the header from 52
    // bytes on, or after a 40-byte one (12 or 16 bytes).
    std::vector<std::uint32_t> masks;
    Bytes pixels;                             // stored rows (or RLE data), as they go in the file
};

Bytes WriteBmp(const BmpLayout& layout);

// Stored rows of a 24-bit picture given top row first, padded to 4 bytes.
Bytes StoreRows24(const std::vector<std::vector<Rgb>>& rowsTopFirst, bool topDown = false);
// Stored rows of an 8-bit picture given top row first, padded to 4 bytes.
Bytes StoreRows8(const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown = false);

// Stored rows of 1-, 2- or 4-bit indexes given top row first, packed from
// each byte's top bits and padded to 4 bytes.
Bytes StorePackedRows(unsigned bitCount, const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown = false);
// Stored rows of 16- or 32-bit pixel values (little-endian), top row first.
Bytes StoreValueRows(unsigned bitCount, const std::vector<std::vector<std::uint32_t>>& rowsTopFirst, bool topDown = false);

// A complete 24-bit or 8-bit picture from rows given top row first.
Bytes Picture24(const std::vector<std::vector<Rgb>>& rowsTopFirst, bool topDown = false);
Bytes Picture8(const std::vector<Rgb>& palette, const std::vector<std::vector<std::uint8_t>>& rowsTopFirst,
               bool topDown = false);

// A complete RLE8 picture from rows of indexes given top row first.
Bytes PictureRle8(const std::vector<Rgb>& palette, const std::vector<std::vector<std::uint8_t>>& rowsTopFirst);

// RLE8 data for an 8-bit picture given top row first: runs, absolute runs,
// an end of line after every row and an end of bitmap.
Bytes EncodeRle8(const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown = false);

// RLE4 data for 4-bit indexes given top row first: runs of one index,
// absolute runs, an end of line after every row and an end of bitmap.
Bytes EncodeRle4(const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown = false);

void Put16(Bytes& file, std::size_t at, std::uint16_t value);
void Put32(Bytes& file, std::size_t at, std::uint32_t value);

// A grey palette of `count` entries, from black up to white.
std::vector<Rgb> GreyPalette(std::size_t count);

}  // namespace holvane::testing
