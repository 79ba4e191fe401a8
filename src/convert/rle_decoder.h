// Decoding run-length encoded pixel data (RLE8 and RLE4). One forward walk
// checks the data and hands its runs to the caller with their positions,
// costing each run, skip or blank row one step; a note of where each row
// starts lets the rows be decoded again later in any order.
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

// Walks the data from `dataStart` to the end of the window's source, of a
// picture of `rows` stored rows of `width` pixels at `bitCount` (4 or 8)
// bits, calling, in the data's order:
//   out.RowStart(y, offset, x)   stored row y's commands begin at `offset`, at column x;
//   out.Pixels(y, x, count, indexes, run)  `count` pixels from column x of
//       stored row y (`run`: all of index indexes[0]) — only when
//       Out::kDecodes, else the data of absolute runs is not even read.
// Returns false with `failure` kMalformed when the data is malformed
// (pixels past the last row, a delta out of the picture, an end before
// every row is done without an end of bitmap), or kFileNotOpened when a
// read failed. `dataEnd` is then where the data ends (past its end of
// bitmap). A stream's data ends once nothing more can be drawn.
template <class Out>
bool WalkRle(PixelWindow& window, std::uint64_t dataStart, unsigned bitCount, std::size_t width, std::size_t rows,
             Out& out, std::uint64_t& dataEnd, Result& failure) {
    const std::uint64_t end = window.source.length;
    // A stream's end is not known: it ends once nothing more can be drawn,
    // or endless padding after the last row would be read for ever.
    const bool stream = end == kUnknownLength;
    std::uint64_t at = dataStart;
    std::size_t x = 0;
    std::size_t y = 0;
    std::array<std::uint8_t, 256> expanded;
    auto done = [&] { return y >= rows || (y + 1 == rows && x == width); };
    auto malformed = [&] {
        failure = Result::kMalformed;
        return false;
    };
    if (rows > 0) {
        out.RowStart(y, at, x);
    }
    while (end - at >= 2 && !(stream && done())) {
        const std::uint8_t* command = WindowBytes(window, at, 2, failure);
        if (command == nullptr) {
            return false;
        }
        const std::uint8_t count = command[0];
        const std::uint8_t value = command[1];
        at += 2;
        if (count > 0) {  // encoded run, clipped at the row's end
            if (y >= rows) {
                return malformed();
            }
            const std::size_t drawn = std::min<std::size_t>(count, width - x);
            if constexpr (Out::kDecodes) {
                if (drawn > 0 && bitCount == 8) {
                    expanded[0] = value;
                    out.Pixels(y, x, drawn, expanded.data(), true);
                } else if (drawn > 0) {
                    for (std::size_t i = 0; i < drawn; ++i) {
                        expanded[i] = static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F);
                    }
                    out.Pixels(y, x, drawn, expanded.data(), value >> 4 == (value & 0x0F));
                }
            }
            x += drawn;
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
            if (y < rows) {
                out.RowStart(y, at, x);
            }
        } else if (value == 1) {  // end of bitmap
            dataEnd = at;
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
            // Within the picture, or exactly at its end, as an end of line may land.
            const bool atEnd = y == rows && x == 0;
            if (!atEnd && (x > width || y >= rows)) {
                return malformed();
            }
            if (move[1] > 0 && y < rows) {
                out.RowStart(y, at, x);
            }
        } else {  // absolute run, padded to an even length
            const std::size_t length = value;
            const std::size_t bytes = bitCount == 8 ? length : (length + 1) / 2;
            if (y >= rows || end - at < bytes) {
                return malformed();
            }
            const std::size_t drawn = std::min(length, width - x);
            if constexpr (Out::kDecodes) {
                // In pieces the window holds: it may be as small as 16 bytes.
                const std::size_t perByte = bitCount == 8 ? 1 : 2;
                for (std::size_t given = 0; given < drawn;) {
                    const std::size_t piece = std::min(drawn - given, window.capacity * perByte);
                    const std::uint8_t* data = WindowBytes(window, at + given / perByte, (piece + perByte - 1) / perByte, failure);
                    if (data == nullptr) {
                        return false;
                    }
                    if (bitCount == 4) {
                        for (std::size_t i = 0; i < piece; ++i) {
                            expanded[i] = static_cast<std::uint8_t>(i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 0x0F);
                        }
                        data = expanded.data();
                    }
                    out.Pixels(y, x + given, piece, data, false);
                    given += piece;
                }
            }
            x += drawn;
            // A stream that ends here may well lack the pad.
            at = std::min(end, at + bytes + (stream && done() ? 0 : bytes & 1));
        }
    }
    dataEnd = at;
    // Out of data without an end of bitmap: fine only once every row is done.
    return done() ? true : malformed();
}

// Fills `starts` (one a stored row, all without a start beforehand; null
// for a walk that only checks the data) as WalkRle finds the rows, reading
// nothing of the pixels.
struct RowStartNote {
    static constexpr bool kDecodes = false;
    RleRowStart* starts;
    void RowStart(std::size_t y, std::uint64_t offset, std::size_t x) {
        if (starts != nullptr) {
            starts[y] = {offset, static_cast<std::uint32_t>(x), 1};
        }
    }
};

// Decodes one stored row that WalkRle found sound, left to right, as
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
            } else {
                // In pieces the window holds, as WalkRle reads them: it may be as small as 16 bytes.
                for (std::size_t done = 0; done < drawn;) {
                    const std::size_t piece = std::min(drawn - done, 2 * window.capacity);
                    const std::uint8_t* packed = WindowBytes(window, at + done / 2, (piece + 1) / 2, failure);
                    if (packed == nullptr) {
                        return false;
                    }
                    for (std::size_t i = 0; i < piece; ++i) {
                        expanded[i] = static_cast<std::uint8_t>(i % 2 == 0 ? packed[i / 2] >> 4 : packed[i / 2] & 0x0F);
                    }
                    out.Literal(piece, expanded.data());
                    done += piece;
                }
            }
            x += drawn;
            at = std::min(end, at + bytes + (bytes & 1));
        }
    }
    out.Skip(width - x);
    return true;
}

}  // namespace holvane
