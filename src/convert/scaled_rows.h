// Scaling as rows stream by: each character is the mean colour of the
// pixels it covers, summed a display row at a time into one row of sums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace holvane {

// Character x of `text` characters over `picture` pixels covers
// [x * picture / text, max(that + 1, (x + 1) * picture / text)); for rows
// the same, top row first.
inline std::uint64_t SpanStart(std::uint64_t x, std::uint64_t text, std::uint64_t picture) {
    return x * picture / text;
}
inline std::uint64_t SpanEnd(std::uint64_t x, std::uint64_t text, std::uint64_t picture) {
    const std::uint64_t start = SpanStart(x, text, picture);
    const std::uint64_t end = SpanStart(x + 1, text, picture);
    return end > start ? end : start + 1;
}

// Sums of blue, green and red by cell: a cell is a character's columns
// when the text is no wider than the picture (they then part the row), or
// one column when it is wider (each character then covers exactly one).
struct RowSums {
    std::uint64_t pictureWidth = 0;
    std::uint64_t textWidth = 0;
    std::uint64_t cells = 0;
    std::unique_ptr<std::uint64_t[]> sums;  // 3 a cell
    std::uint64_t whiteRows = 0;            // whole rows of white, beside the sums
};

// False when the memory could not be had.
bool OpenRowSums(RowSums& row, std::uint64_t pictureWidth, std::uint64_t textWidth);
void ClearRowSums(RowSums& row);

// `count` pixels from column x as blue, green, red bytes.
void AddBgr(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr);
// `count` pixels from column x all of one colour.
void AddRun(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr);

// A whole row of white, as RLE rows that no command draws are: counted,
// not summed, so that many of them cost little.
inline void AddWhiteRow(RowSums& row) { ++row.whiteRows; }

// Characters x to x + count of the line for sums over `rows` rows.
void DrawSums(const RowSums& row, std::uint64_t rows, std::size_t x, std::size_t count, char* text);

}  // namespace holvane
