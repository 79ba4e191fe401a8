#include "convert/rle8_decoder.h"

#include <algorithm>

namespace holvane {

bool DecodeRle8(std::span<const std::uint8_t> data, std::size_t width, std::size_t rows,
                const IndexCharacters& characters, char* grid) {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t at = 0;
    // Runs past the end of a row are clipped; x stops at the row's end.
    auto pixelsLeftInRow = [&](std::size_t count) { return std::min(count, width - x); };

    while (data.size() - at >= 2) {
        const std::uint8_t count = data[at];
        const std::uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {  // encoded run
            if (y >= rows) {
                return false;
            }
            const std::size_t drawn = pixelsLeftInRow(count);
            std::fill_n(grid + y * width + x, drawn, characters[value]);
            x += drawn;
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (data.size() - at < 2) {
                return false;
            }
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (x > width || y >= rows) {
                return false;
            }
        } else {  // absolute run, padded to an even length
            const std::size_t length = value;
            if (y >= rows || data.size() - at < length) {
                return false;
            }
            const std::size_t drawn = pixelsLeftInRow(length);
            for (std::size_t i = 0; i < drawn; ++i) {
                grid[y * width + x + i] = characters[data[at + i]];
            }
            x += drawn;
            at = std::min(data.size(), at + length + (length & 1));
        }
    }
    // Out of data without an end of bitmap: fine only once every row is done.
    return y >= rows || (y + 1 == rows && x == width);
}

}  // namespace holvane
