/*
 * Builds BMP files in memory from a description of their fields or from rows of pixels listed top
 * first. The row functions put the rows into stored order, bottom row first unless told otherwise,
 * and add the padding or the run-length commands. WriteBmp then sets headers, masks, palette and
 * those bytes one after another. It does not compare the pixel data with the width, height or bit
 * count, so matching them, including a negative height for top-down rows, is up to the caller.
 */
#include "support/bmp_writer.h"

#include <stdexcept>

namespace holvane::testing {

// Stores the low byte first, so 0x1234 becomes 34 12. The file must already reach past the field:
// at() throws instead of growing it.
void Put16(Bytes& file, std::size_t at, std::uint16_t value) {
    file.at(at) = static_cast<std::uint8_t>(value);
    file.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        file.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Bytes WriteBmp(const BmpLayout& layout) {
    // The 12-byte header has 16-bit sizes and palette entries of three bytes; the longer ones have
    // 32-bit sizes and a fourth, unused byte in each entry.
    const bool core = layout.infoSize == 12;
    const std::size_t entrySize = core ? 3 : 4;
    // Masks follow a 40-byte header as extra bytes, so three of them move the palette from offset
    // 54 to 66. A longer header holds them inside itself and needs no extra room.
    const std::size_t masksAfter = layout.infoSize == 40 ? layout.masks.size() * 4 : 0;
    const std::size_t paletteStart = 14 + layout.infoSize + masksAfter;
    const std::size_t tableEnd = paletteStart + layout.palette.size() * entrySize;
    Bytes file(tableEnd, 0);
    file[0] = 'B';
    file[1] = 'M';
    // A given offset is written as it stands, even one that points into the headers; the pixels
    // still go after the palette.
    Put32(file, 10, layout.offBits.value_or(static_cast<std::uint32_t>(tableEnd)));
    Put32(file, 14, layout.infoSize);
    if (core) {
        Put16(file, 18, static_cast<std::uint16_t>(layout.width));
        Put16(file, 20, static_cast<std::uint16_t>(layout.height));
        Put16(file, 22, 1);
        Put16(file, 24, layout.bitCount);
    } else {
        // The fields up to the bit count end at offset 30, which is 14 + 16, so a shorter header
        // would let the writes below run into the palette or off the end.
        if (layout.infoSize < 16) {
            throw std::invalid_argument("info header too short");
        }
        // Zero colours used stands for a full table, so a count is written only when the palette
        // has another size: 4 entries at 8 bits are written as 4. Testing the bit count first
        // avoids shifting by 32.
        const std::uint32_t fullTable = layout.bitCount <= 8 ? 1u << layout.bitCount : 0;
        const std::uint32_t clrUsed = layout.clrUsed.value_or(
            layout.palette.size() == fullTable ? 0 : static_cast<std::uint32_t>(layout.palette.size()));
        // A short OS/2 2.x header simply ends early.
        auto field = [&](std::size_t at, std::uint32_t value) {
            // With a header of 24 bytes the end is at 38, so the fields at 30 and 34 are written
            // and the rest are left out.
            if (at + 4 <= 14 + layout.infoSize) {
                Put32(file, at, value);
            }
        };
        Put32(file, 18, static_cast<std::uint32_t>(layout.width));
        // The conversion keeps the two's complement bits, so a negative height, the mark of a
        // top-down picture, is stored unchanged.
        Put32(file, 22, static_cast<std::uint32_t>(layout.height));
        Put16(file, 26, 1);
        Put16(file, 28, layout.bitCount);
        field(30, layout.compression);
        field(34, static_cast<std::uint32_t>(layout.pixels.size()));
        field(38, 2835);
        field(42, 2835);
        field(46, clrUsed);
        field(50, 0);
        for (std::size_t i = 0; i < layout.masks.size(); ++i) {
            // Offset 54 is both the end of a 40-byte header and the place of the first mask inside
            // a longer one. A 52-byte header ends at 66 and so has room for three masks but not a
            // fourth.
            if (layout.infoSize == 40 || 54 + 4 * i + 4 <= 14 + layout.infoSize) {
                Put32(file, 54 + 4 * i, layout.masks[i]);
            }
        }
    }
    for (std::size_t i = 0; i < layout.palette.size(); ++i) {
        std::uint8_t* entry = file.data() + paletteStart + i * entrySize;
        entry[0] = layout.palette[i].blue;
        entry[1] = layout.palette[i].green;
        entry[2] = layout.palette[i].red;
    }
    // Fills the gap with zeros, so that pixels added next start at the offset the header gives.
    if (layout.offBits && *layout.offBits > file.size()) {
        file.resize(*layout.offBits, 0);
    }
    file.insert(file.end(), layout.pixels.begin(), layout.pixels.end());
    // Written last, because the size is not known until the pixels are in.
    Put32(file, 2, static_cast<std::uint32_t>(file.size()));
    return file;
}

namespace {

// put must append exactly bytesPerPixel bytes for each pixel, since the padding is worked out from
// that number and not from what was appended.
template <class Row, class PutPixel>
Bytes StoreRows(const std::vector<Row>& rowsTopFirst, bool topDown, std::size_t bytesPerPixel, PutPixel put) {
    Bytes stored;
    for (std::size_t i = 0; i < rowsTopFirst.size(); ++i) {
        const Row& row = rowsTopFirst[topDown ? i : rowsTopFirst.size() - 1 - i];
        for (const auto& pixel : row) {
            put(stored, pixel);
        }
        const std::size_t rowBytes = row.size() * bytesPerPixel;
        // Pads the row to a multiple of four bytes: three 24-bit pixels take 9 bytes and get 3
        // more. The outer remainder turns a padding of 4 into 0 for a row that already fits.
        stored.resize(stored.size() + (4 - rowBytes % 4) % 4, 0);
    }
    return stored;
}

}  // namespace

Bytes StoreRows24(const std::vector<std::vector<Rgb>>& rowsTopFirst, bool topDown) {
    return StoreRows(rowsTopFirst, topDown, 3, [](Bytes& out, Rgb pixel) {
        out.insert(out.end(), {pixel.blue, pixel.green, pixel.red});
    });
}

Bytes StoreRows8(const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown) {
    return StoreRows(rowsTopFirst, topDown, 1, [](Bytes& out, std::uint8_t index) { out.push_back(index); });
}

Bytes StorePackedRows(unsigned bitCount, const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown) {
    Bytes stored;
    for (std::size_t i = 0; i < rowsTopFirst.size(); ++i) {
        const auto& row = rowsTopFirst[topDown ? i : rowsTopFirst.size() - 1 - i];
        // Rounds the bits up to whole 32-bit words: five 4-bit pixels are 20 bits, and (20 + 31) /
        // 32 * 4 gives 4 bytes.
        const std::size_t rowBytes = (row.size() * bitCount + 31) / 32 * 4;
        Bytes packed(rowBytes, 0);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::size_t bit = x * bitCount;
            // The leftmost pixel takes the highest bits: at 4 bits, pixel 0 is shifted by 4 and
            // pixel 1 by 0. An index too large for the bit count would spill into its neighbour.
            packed[bit / 8] = static_cast<std::uint8_t>(packed[bit / 8] | row[x] << (8 - bitCount - bit % 8));
        }
        stored.insert(stored.end(), packed.begin(), packed.end());
    }
    return stored;
}

// Writes each value low byte first; the bit count must be a multiple of 8.
Bytes StoreValueRows(unsigned bitCount, const std::vector<std::vector<std::uint32_t>>& rowsTopFirst, bool topDown) {
    return StoreRows(rowsTopFirst, topDown, bitCount / 8, [&](Bytes& out, std::uint32_t value) {
        for (unsigned byte = 0; byte < bitCount / 8; ++byte) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
        }
    });
}

Bytes Picture24(const std::vector<std::vector<Rgb>>& rowsTopFirst, bool topDown) {
    BmpLayout layout;
    // The first row sets the width for the whole picture, so the rows must be equally long.
    layout.width = rowsTopFirst.empty() ? 0 : static_cast<std::int32_t>(rowsTopFirst[0].size());
    layout.height = static_cast<std::int32_t>(rowsTopFirst.size()) * (topDown ? -1 : 1);
    layout.pixels = StoreRows24(rowsTopFirst, topDown);
    return WriteBmp(layout);
}

Bytes Picture8(const std::vector<Rgb>& palette, const std::vector<std::vector<std::uint8_t>>& rowsTopFirst,
               bool topDown) {
    BmpLayout layout;
    layout.bitCount = 8;
    layout.palette = palette;
    layout.width = rowsTopFirst.empty() ? 0 : static_cast<std::int32_t>(rowsTopFirst[0].size());
    layout.height = static_cast<std::int32_t>(rowsTopFirst.size()) * (topDown ? -1 : 1);
    layout.pixels = StoreRows8(rowsTopFirst, topDown);
    return WriteBmp(layout);
}

Bytes PictureRle8(const std::vector<Rgb>& palette, const std::vector<std::vector<std::uint8_t>>& rowsTopFirst) {
    BmpLayout layout;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.palette = palette;
    layout.width = rowsTopFirst.empty() ? 0 : static_cast<std::int32_t>(rowsTopFirst[0].size());
    layout.height = static_cast<std::int32_t>(rowsTopFirst.size());
    layout.pixels = EncodeRle8(rowsTopFirst);
    return WriteBmp(layout);
}

Bytes EncodeRle8(const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown) {
    Bytes data;
    for (std::size_t i = 0; i < rowsTopFirst.size(); ++i) {
        const auto& row = rowsTopFirst[topDown ? i : rowsTopFirst.size() - 1 - i];
        std::size_t x = 0;
        while (x < row.size()) {
            std::size_t run = 1;
            // The count must fit in one byte, so a longer run is split at 255.
            while (x + run < row.size() && run < 255 && row[x + run] == row[x]) {
                ++run;
            }
            if (run >= 2) {
                data.insert(data.end(), {static_cast<std::uint8_t>(run), row[x]});
                x += run;
                continue;
            }
            // Literal pixels up to the next pair of equal ones.
            std::size_t literal = 1;
            // Stops before the next equal pair, which does better as a run. For 1 2 3 4 4 the
            // literal is 1 2 3, stored as 0,3,1,2,3 and a pad byte, and the pair follows as 2,4.
            while (x + literal < row.size() && literal < 255 &&
                   !(x + literal + 1 < row.size() && row[x + literal] == row[x + literal + 1])) {
                ++literal;
            }
            // After a zero byte, 0, 1 and 2 mean end of line, end of bitmap and delta, so one or
            // two literals have to be written as runs of one.
            if (literal < 3) {
                for (std::size_t k = 0; k < literal; ++k) {
                    data.insert(data.end(), {1, row[x + k]});
                }
            } else {
                data.insert(data.end(), {0, static_cast<std::uint8_t>(literal)});
                data.insert(data.end(), row.begin() + static_cast<std::ptrdiff_t>(x),
                            row.begin() + static_cast<std::ptrdiff_t>(x + literal));
                // Absolute data is padded to an even length; without the extra byte the decoder
                // would read the next commands one byte off.
                if (literal % 2 == 1) {
                    data.push_back(0);
                }
            }
            x += literal;
        }
        // The last row gets its end of line as well, so the stream closes with 0,0,0,1.
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return data;
}

Bytes EncodeRle4(const std::vector<std::vector<std::uint8_t>>& rowsTopFirst, bool topDown) {
    Bytes data;
    for (std::size_t i = 0; i < rowsTopFirst.size(); ++i) {
        const auto& row = rowsTopFirst[topDown ? i : rowsTopFirst.size() - 1 - i];
        std::size_t x = 0;
        while (x < row.size()) {
            std::size_t run = 1;
            while (x + run < row.size() && run < 255 && row[x + run] == row[x]) {
                ++run;
            }
            // With fewer than three pixels left no absolute run is possible, so even a single
            // pixel becomes a run. This also keeps the literal below, which starts at 3, inside
            // the row.
            if (run >= 2 || row.size() - x < 3) {
                // A run alternates between the two halves of its colour byte, so both hold the
                // same index, which must be below 16.
                data.insert(data.end(), {static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(row[x] << 4 | row[x])});
                x += run;
                continue;
            }
            // Literal pixels up to the next pair of equal ones, at least 3.
            std::size_t literal = 3;
            // The first three pixels are taken unchecked, even if two are equal: 1 2 2 5 becomes
            // 0,4,0x12,0x25.
            while (x + literal < row.size() && literal < 255 &&
                   !(x + literal + 1 < row.size() && row[x + literal] == row[x + literal + 1])) {
                ++literal;
            }
            data.insert(data.end(), {0, static_cast<std::uint8_t>(literal)});
            // Two pixels share a byte and an odd last one has its low half set to zero. Five
            // literals take 3 bytes and then a pad byte, since the padding goes by bytes and not
            // by pixels.
            const std::size_t bytes = (literal + 1) / 2;
            for (std::size_t b = 0; b < bytes; ++b) {
                const std::uint8_t high = row[x + 2 * b];
                const std::uint8_t low = 2 * b + 1 < literal ? row[x + 2 * b + 1] : 0;
                data.push_back(static_cast<std::uint8_t>(high << 4 | low));
            }
            if (bytes % 2 == 1) {
                data.push_back(0);
            }
            x += literal;
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return data;
}

std::vector<Rgb> GreyPalette(std::size_t count) {
    std::vector<Rgb> palette;
    for (std::size_t i = 0; i < count; ++i) {
        // Spreads the levels evenly from 0 to 255, so four entries are 0, 85, 170 and 255. A
        // single entry is handled apart, as it would divide by zero.
        const auto level = static_cast<std::uint8_t>(count == 1 ? 0 : i * 255 / (count - 1));
        palette.push_back({level, level, level});
    }
    return palette;
}

}  // namespace holvane::testing
