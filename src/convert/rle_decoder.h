// Decoding run-length encoded pixel data (RLE8 and RLE4) a row at a time:
// a first pass checks the data and notes where each row starts, so that
// the rows can then be drawn in any order, with no more memory than that
// note and the window.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/pixel_window.h"

namespace holvane {

// Where a stored row's data starts: the offset of its first command and
// the column the commands before left it at. Rows that no command reaches
// (skipped by a delta, or after the end) have no start, and are blank.
struct RleRowStart {
    std::uint64_t offset = 0;
    std::uint32_t x = 0;
    std::uint32_t present = 0;
};
static_assert(sizeof(RleRowStart) <= 16);

// Checks the data from `dataStart` to the end of the window's source, of a
// picture of `rows` stored rows of `width` pixels at `bitCount` (4 or 8)
// bits, and fills `starts` (one a stored row, all without a start
// beforehand). False with `failure` kMalformed when the data is malformed
// (pixels past the last row, a delta out of the picture, an end before
// every row is done without an end-of-bitmap), or kFileNotOpened when a
// read failed. `dataEnd` is then where the data ends (past its end of
// bitmap).
bool IndexRle(PixelWindow& window, std::uint64_t dataStart, unsigned bitCount, std::size_t width, std::size_t rows,
              RleRowStart* starts, std::uint64_t& dataEnd, Result& failure);

// Decodes one stored row that IndexRle found sound, left to right, as
// calls of `out`: Skip(count) for pixels no command draws, Run(count,
// index) and Literal(count, indexes). False with `failure` when the bytes
// cannot be read again.
template <class Out>
bool DecodeRleRow(PixelWindow& window, unsigned bitCount, std::size_t width, const RleRowStart& start, Out& out,
                  Result& failure) {
    if (!start.present) {
        out.Skip(width);
        return true;
    }
    const std::uint64_t end = window.source.length;
    std::uint64_t at = start.offset;
    std::size_t x = start.x;
    out.Skip(x);
    std::array<std::uint8_t, 256> expanded;
    while (end - at >= 2) {
        const std::uint8_t* command = WindowBytes(window, at, 2, failure);
        if (command == nullptr) {
            return false;
        }
        const std::uint8_t count = command[0];
        const std::uint8_t value = command[1];
        at += 2;
        if (count > 0) {
            const std::size_t drawn = std::min<std::size_t>(count, width - x);
            if (bitCount == 8) {
                out.Run(drawn, value);
            } else {
                for (std::size_t i = 0; i < drawn; ++i) {
                    expanded[i] = static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F);
                }
                out.Literal(drawn, expanded.data());
            }
            x += drawn;
        } else if (value == 0 || value == 1) {
            break;  // end of line, or of bitmap
        } else if (value == 2) {
            const std::uint8_t* move = WindowBytes(window, at, 2, failure);
            if (move == nullptr) {
                return false;
            }
            if (move[1] > 0) {
                break;  // on to a later row
            }
            out.Skip(move[0]);
            x += move[0];
            at += 2;
        } else {
            const std::size_t length = value;
            const std::size_t bytes = bitCount == 8 ? length : (length + 1) / 2;
            const std::size_t drawn = std::min(length, width - x);
            if (bitCount == 8) {
                for (std::size_t done = 0; done < drawn;) {
                    const std::size_t piece = std::min(drawn - done, window.capacity);
                    const std::uint8_t* indexes = WindowBytes(window, at + done, piece, failure);
                    if (indexes == nullptr) {
                        return false;
                    }
                    out.Literal(piece, indexes);
                    done += piece;
                }
            } else if (drawn > 0) {
                const std::uint8_t* packed = WindowBytes(window, at, (drawn + 1) / 2, failure);
                if (packed == nullptr) {
                    return false;
                }
                for (std::size_t i = 0; i < (drawn + 1) / 2; ++i) {
                    expanded[2 * i] = static_cast<std::uint8_t>(packed[i] >> 4);
                    expanded[2 * i + 1] = static_cast<std::uint8_t>(packed[i] & 0x0F);
                }
                out.Literal(drawn, expanded.data());
            }
            x += drawn;
            at = std::min(end, at + bytes + (bytes & 1));
        }
    }
    out.Skip(width - x);
    return true;
}

}  // namespace holvane
