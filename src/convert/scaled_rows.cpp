/*
 * Averages rows of pixels into one line of character colours. AddBgr and AddBgrRows add bytes to
 * 16-bit column sums, which FlushRowSums folds into 64-bit cell sums; AddRun adds to the cells
 * directly. A RowSums is opened once, then for each line it is fed rows, flushed, read by
 * MeanColours and cleared. The flush has to come before the read, which sees only the cell sums,
 * and before the clear, which leaves the column sums alone.
 */
#include "convert/scaled_rows.h"

#include <algorithm>
#include <limits>

#include "convert/row_kernels.h"
#include "platform/memory.h"

namespace holvane {

namespace {

bool CellsAreCharacters(const RowSums& row) { return row.textWidth <= row.pictureWidth; }

// The columns of a cell: [start, end).
std::uint64_t CellStart(const RowSums& row, std::uint64_t cell) {
    return CellsAreCharacters(row) ? SpanStart(cell, row.textWidth, row.pictureWidth) : cell;
}

// The cell of column x: the last whose start is at most x.
std::uint64_t CellOf(const RowSums& row, std::uint64_t x) {
    // Inverts SpanStart without a search. With 3 characters over 10 pixels the cells start at 0, 3
    // and 6: column 2 gives (3 * 3 - 1) / 10 = 0, and column 3 gives (4 * 3 - 1) / 10 = 1.
    return CellsAreCharacters(row) ? ((x + 1) * row.textWidth - 1) / row.pictureWidth : x;
}

// Columns [start, end) have 16-bit sums to move on.
void MarkAdded(RowSums& row, std::uint64_t start, std::uint64_t end) {
    row.addedStart = std::min(row.addedStart, start);
    row.addedEnd = std::max(row.addedEnd, end);
}

}  // namespace

bool OpenRowSums(RowSums& row, std::uint64_t pictureWidth, std::uint64_t textWidth, std::uint8_t background) {
    row.background = background;
    row.pictureWidth = pictureWidth;
    row.textWidth = textWidth;
    row.cells = std::min(pictureWidth, textWidth);
#if HOLVANE_HAVE_SSSE3_KERNEL
    row.avx2 = ProcessorHasAvx2();
#endif
    // Bounds the byte size of both arrays, since there are never more cells than columns.
    if (pictureWidth > std::numeric_limits<std::size_t>::max() / (3 * sizeof(std::uint64_t))) {
        return false;
    }
    row.partial = platform::AllocateArray<std::uint16_t>(static_cast<std::size_t>(3 * pictureWidth));
    row.sums = platform::AllocateArray<std::uint64_t>(static_cast<std::size_t>(3 * row.cells));
    if (!row.sums || !row.partial) {
        return false;
    }
    // Zeroed only here: afterwards FlushRowSums zeroes each column as it moves it on.
    std::fill_n(row.partial.get(), 3 * pictureWidth, std::uint16_t{0});
    ClearRowSums(row);
    return true;
}

// Column sums still pending survive this and would count towards the next line.
void ClearRowSums(RowSums& row) {
    std::fill_n(row.sums.get(), 3 * row.cells, std::uint64_t{0});
    row.blankRows = 0;
}

namespace {

// 257 rows of 255 fit in 16 bits.
constexpr unsigned kPartialRows = 257;

// One add a byte, which the compiler does many at a time: 16 with AVX2.
inline void AddBytes(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        sums[i] = static_cast<std::uint16_t>(sums[i] + bytes[i]);
    }
}

template <unsigned kRows>
inline void AddByteRows(std::uint16_t* sums, const std::uint8_t* const* rows, std::size_t count) {
    // Each sum is loaded and stored once for all kRows rows, and the constant kRows lets the
    // compiler unroll the inner loop.
    for (std::size_t i = 0; i < count; ++i) {
        unsigned total = sums[i];
        for (unsigned k = 0; k < kRows; ++k) {
            total += rows[k][i];
        }
        sums[i] = static_cast<std::uint16_t>(total);
    }
}

#if HOLVANE_HAVE_SSSE3_KERNEL
// The same loop compiled for AVX2, so it may run only where row.avx2 is set.
[[gnu::target("avx2")]] void AddBytesAvx2(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t count) {
    AddBytes(sums, bytes, count);
}

template <unsigned kRows>
[[gnu::target("avx2")]] void AddByteRowsAvx2(std::uint16_t* sums, const std::uint8_t* const* rows, std::size_t count) {
    AddByteRows<kRows>(sums, rows, count);
}
#endif

}  // namespace

void EndSummedRow(RowSums& row) {
    if (++row.partialRows == kPartialRows) {
        FlushRowSums(row);
    }
}

void FlushRowSums(RowSums& row) {
    // Reset even when no column was added to, as after rows made only of runs.
    row.partialRows = 0;
    if (row.addedStart >= row.addedEnd) {
        return;
    }
    std::uint16_t* partial = row.partial.get();
    for (std::uint64_t cell = CellOf(row, row.addedStart); cell <= CellOf(row, row.addedEnd - 1); ++cell) {
        // The first and last cells may be covered only in part, so both ends are clipped to the
        // added columns.
        const std::uint64_t end = std::min(row.addedEnd, CellStart(row, cell + 1));
        std::uint64_t blue = 0, green = 0, red = 0;
        for (std::uint64_t column = std::max(row.addedStart, CellStart(row, cell)); column < end; ++column) {
            std::uint16_t* sums = partial + 3 * column;
            blue += sums[0];
            green += sums[1];
            red += sums[2];
            sums[0] = sums[1] = sums[2] = 0;
        }
        std::uint64_t* sums = row.sums.get() + 3 * cell;
        sums[0] += blue;
        sums[1] += green;
        sums[2] += red;
    }
    // An empty range that any later MarkAdded replaces through its min and max.
    row.addedStart = UINT64_MAX;
    row.addedEnd = 0;
}

// Does not count the row: EndSummedRow does, once all the pieces of the row are in.
void AddBgr(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr) {
    MarkAdded(row, x, x + count);
    std::uint16_t* sums = row.partial.get() + 3 * x;
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (row.avx2) {
        AddBytesAvx2(sums, bgr, 3 * count);
        return;
    }
#endif
    AddBytes(sums, bgr, 3 * count);
}

void AddBgrRows(RowSums& row, std::size_t count, const std::uint8_t* const* rows, unsigned rowCount) {
    // Flushes before adding, so the new rows still fit: from empty, 32 calls of 8 rows reach 256,
    // and the next, which would make 264, flushes first.
    if (row.partialRows + rowCount > kPartialRows) {
        FlushRowSums(row);
    }
    row.partialRows += rowCount;
    MarkAdded(row, 0, count);
    using Add = void (*)(std::uint16_t*, const std::uint8_t* const*, std::size_t);
    static constexpr Add kAdds[kMostRowsAdded] = {AddByteRows<1>, AddByteRows<2>, AddByteRows<3>, AddByteRows<4>,
                                                  AddByteRows<5>, AddByteRows<6>, AddByteRows<7>, AddByteRows<8>};
#if HOLVANE_HAVE_SSSE3_KERNEL
    static constexpr Add kAddsAvx2[kMostRowsAdded] = {AddByteRowsAvx2<1>, AddByteRowsAvx2<2>, AddByteRowsAvx2<3>,
                                                      AddByteRowsAvx2<4>, AddByteRowsAvx2<5>, AddByteRowsAvx2<6>,
                                                      AddByteRowsAvx2<7>, AddByteRowsAvx2<8>};
    if (row.avx2) {
        kAddsAvx2[rowCount - 1](row.partial.get(), rows, 3 * count);
        return;
    }
#endif
    kAdds[rowCount - 1](row.partial.get(), rows, 3 * count);
}

void AddRun(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr) {
    // Into the cells at once: a run costs the cells it covers, not its pixels.
    const std::uint64_t end = std::uint64_t{x} + count;
    // With 3 characters over 10 pixels, a run over columns 2 to 6 adds its colour once to cell 0,
    // three times to cell 1 and once to cell 2.
    for (std::uint64_t at = x; at < end;) {
        const std::uint64_t cell = CellOf(row, at);
        const std::uint64_t cellEnd = std::min(end, CellStart(row, cell + 1));
        std::uint64_t* sums = row.sums.get() + 3 * cell;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            sums[channel] += std::uint64_t{bgr[channel]} * (cellEnd - at);
        }
        at = cellEnd;
    }
}

void MeanColours(const RowSums& row, std::uint64_t rows, std::size_t first, std::size_t count, std::uint8_t* bgr) {
    for (std::size_t x = first; x < first + count; ++x, bgr += 3) {
        const std::uint64_t start = SpanStart(x, row.textWidth, row.pictureWidth);
        const std::uint64_t columns = SpanEnd(x, row.textWidth, row.pictureWidth) - start;
        // When the text is wider, cells are columns and neighbouring characters can share one:
        // with 4 characters over 2 pixels, characters 2 and 3 both read column 1.
        const std::uint64_t* sums = row.sums.get() + 3 * (CellsAreCharacters(row) ? x : start);
        const std::uint64_t blank = std::uint64_t{row.background} * columns * row.blankRows;
        // `rows` must be above zero and include the blank rows: one black row and one blank row at
        // 255 give 255 / 2, cut to 127.
        const std::uint64_t pixels = columns * rows;
        for (int channel = 0; channel < 3; ++channel) {
            bgr[channel] = static_cast<std::uint8_t>((sums[channel] + blank) / pixels);
        }
    }
}

}  // namespace holvane
