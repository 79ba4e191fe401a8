// Scaling as rows stream by: each character is the mean colour of the
// pixels it covers. The rows of a line are summed column by column into
// one row of sums, and each character's columns added up when its line is
// written.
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

// Blue, green and red summed over the rows of one line: first by column in
// 16 bits (257 rows of 255 fit), which is all each pixel costs, then, every
// 257 rows and at the line's end, moved into 64-bit sums by cell (runs of
// one colour go there at once, at the cost of the cells they cover): a cell is
// a character's columns when the text is no wider than the picture (they
// then part the row), or one column when it is wider (each character then
// covers exactly one).
struct RowSums {
    std::uint64_t pictureWidth = 0;
    std::uint64_t textWidth = 0;
    std::uint64_t cells = 0;
    std::unique_ptr<std::uint16_t[]> partial;  // 3 a column, of the last few rows
    std::unique_ptr<std::uint64_t[]> sums;     // 3 a cell
    unsigned partialRows = 0;
    std::uint64_t addedStart = UINT64_MAX;  // the columns with 16-bit sums, [start, end)
    std::uint64_t addedEnd = 0;
    std::uint64_t blankRows = 0;  // whole rows of the background, beside the sums
    std::uint8_t background = 255;  // each channel's value in them
    bool avx2 = false;            // the processor adds 16 at a time
};

// False when the memory could not be had.
bool OpenRowSums(RowSums& row, std::uint64_t pictureWidth, std::uint64_t textWidth, std::uint8_t background = 255);
void ClearRowSums(RowSums& row);

// `count` pixels from column x as blue, green, red bytes.
void AddBgr(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr);
inline constexpr unsigned kMostRowsAdded = 8;

// `rowCount` (1 to kMostRowsAdded) whole rows of `count` pixels, blue, green, red bytes,
// counted as ended: fewer adds into the sums than a row at a time.
void AddBgrRows(RowSums& row, std::size_t count, const std::uint8_t* const* rows, unsigned rowCount);
// `count` pixels from column x all of one colour.
void AddRun(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr);
// After each row: the 16-bit sums moved on before they could overflow.
void EndSummedRow(RowSums& row);
// Every row's sums in the 32-bit ones, for MeanColours.
void FlushRowSums(RowSums& row);

// Whole rows of the background, as RLE rows that no command draws are:
// counted, not summed, so that many of them cost little.
inline void AddBlankRows(RowSums& row, std::uint64_t rows) { row.blankRows += rows; }

// The mean colours (blue, green, red) of cells x to x + count of a cell row
// summed over `rows` rows, once they are flushed.
void MeanColours(const RowSums& row, std::uint64_t rows, std::size_t x, std::size_t count, std::uint8_t* bgr);

}  // namespace holvane
