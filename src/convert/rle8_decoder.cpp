#include "convert/rle8_decoder.h"

#include <algorithm>

namespace holvane {

bool DecodeRle8(PixelWindow& window, std::uint64_t dataStart, std::size_t width, std::size_t rows,
                const IndexCharacters& characters, char* grid, Result& failure) {
    const std::uint64_t end = window.source.length;
    std::uint64_t at = dataStart;
    std::size_t x = 0;
    std::size_t y = 0;
    auto malformed = [&] {
        failure = Result::kMalformed;
        return false;
    };
    // Runs past the end of a row are clipped; x stops at the row's end.
    auto pixelsLeftInRow = [&](std::size_t count) { return std::min(count, width - x); };

    while (end - at >= 2) {
        const std::uint8_t* command = WindowBytes(window, at, 2, failure);
        if (command == nullptr) {
            return false;
        }
        const std::uint8_t count = command[0];
        const std::uint8_t value = command[1];
        at += 2;
        if (count > 0) {  // encoded run
            if (y >= rows) {
                return malformed();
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
            if (end - at < 2) {
                return malformed();
            }
            const std::uint8_t* move = WindowBytes(window, at, 2, failure);
            if (move == nullptr) {
                return false;
            }
            x += move[0];
            y += move[1];
            at += 2;
            if (x > width || y >= rows) {
                return malformed();
            }
        } else {  // absolute run, padded to an even length
            const std::size_t length = value;
            if (y >= rows || end - at < length) {
                return malformed();
            }
            // Read in pieces: the window may be smaller than a run.
            const std::size_t drawn = pixelsLeftInRow(length);
            for (std::size_t done = 0; done < drawn;) {
                const std::size_t piece = std::min(drawn - done, window.capacity);
                const std::uint8_t* indexes = WindowBytes(window, at + done, piece, failure);
                if (indexes == nullptr) {
                    return false;
                }
                char* text = grid + y * width + x + done;
                for (std::size_t i = 0; i < piece; ++i) {
                    text[i] = characters[indexes[i]];
                }
                done += piece;
            }
            x += drawn;
            at = std::min(end, at + length + (length & 1));
        }
    }
    // Out of data without an end of bitmap: fine only once every row is done.
    return y >= rows || (y + 1 == rows && x == width) ? true : malformed();
}

}  // namespace holvane
