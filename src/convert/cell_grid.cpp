/*
 * Averages picture pixels into text cells, keeping three channel sums and a pixel count for each
 * grid cell. After OpenCellGrid, pixels are added singly or as runs, and EmitGridRowsBefore turns
 * finished grid rows into colours for the emitter. The grid is never larger than the picture or
 * the text in either direction; when the text is larger, several text cells read the same grid
 * cell. With a single row held, its sums are reused, so a row must be emitted before pixels of a
 * later one are added.
 */
#include "convert/cell_grid.h"

#include <algorithm>

#include "convert/scaled_rows.h"
#include "platform/memory.h"

namespace holvane {
namespace {

// Colours are handed to the emitter in pieces of this many cells, so the colour buffer stays at
// 12288 bytes however wide the text is.
constexpr std::size_t kColoursAPiece = 4096;

// The cell of `at` of `picture` positions drawn over `text` cells: the last
// whose span starts at or before it, or `at` itself when the text is larger.
std::uint64_t CellOf(std::uint64_t at, std::uint64_t text, std::uint64_t picture) {
    // With 10 positions over 3 cells the spans start at 0, 3 and 6: position 5 gives (6 * 3 - 1) /
    // 10 = 1, and position 6 gives 20 / 10 = 2.
    return text <= picture ? ((at + 1) * text - 1) / picture : at;
}

// The grid cell that text cell `x` (or cell row) reads: itself, or the
// one column (row) it covers when the text is larger.
std::uint64_t GridCellOf(std::uint64_t x, std::uint64_t text, std::uint64_t picture) {
    return text <= picture ? x : SpanStart(x, text, picture);
}

// With one row held, `gridRow` is ignored and the same sums are returned for every row, so the
// caller must make sure they belong to the row it means.
std::uint64_t* CellSums(CellGrid& grid, std::uint64_t gridRow, std::uint64_t column) {
    const std::uint64_t held = grid.heldRows == 1 ? 0 : gridRow;
    return grid.sums.get() + 4 * (held * grid.columns + column);
}

// Writes cell row `cellRow`, whose grid row is held.
bool EmitCellRow(CellGrid& grid, std::uint64_t cellRow, Emitter& emitter) {
    const std::uint64_t gridRow = GridCellOf(cellRow, grid.cellRows, grid.pictureRows);
    const std::uint64_t rowSpan = SpanEnd(cellRow, grid.cellRows, grid.pictureRows) - SpanStart(cellRow, grid.cellRows, grid.pictureRows);
    const auto across = static_cast<std::size_t>(grid.textWidth);
    for (std::size_t first = 0; first < across; first += kColoursAPiece) {
        const std::size_t count = std::min(kColoursAPiece, across - first);
        std::uint8_t* bgr = grid.colours.get();
        for (std::size_t x = first; x < first + count; ++x, bgr += 3) {
            const std::uint64_t area = (SpanEnd(x, grid.textWidth, grid.pictureWidth) - SpanStart(x, grid.textWidth, grid.pictureWidth)) * rowSpan;
            const std::uint64_t* sums = CellSums(grid, gridRow, GridCellOf(x, grid.textWidth, grid.pictureWidth));
            // Pixels that were never added count as background: one pixel of 100 in an area of 4
            // over background 255 gives (100 + 765) / 4 = 216. A pixel added twice could push the
            // count past the area and wrap this unsigned subtraction.
            const std::uint64_t blank = std::uint64_t{grid.background} * (area - sums[3]);
            for (int channel = 0; channel < 3; ++channel) {
                bgr[channel] = static_cast<std::uint8_t>((sums[channel] + blank) / area);
            }
        }
        if (!EmitCells(emitter, grid.colours.get(), count)) {
            return false;
        }
    }
    return EndCellRow(emitter);
}

// The cell rows that read grid row `row`: [first, end).
std::uint64_t FirstCellRowOf(const CellGrid& grid, std::uint64_t row) {
    if (grid.cellRows <= grid.pictureRows) {
        return row;
    }
    // The first cell row whose span starts at `row` or later.
    return (row * grid.cellRows + grid.pictureRows - 1) / grid.pictureRows;
}

}  // namespace

std::uint64_t WholeGridBytes(std::uint64_t pictureWidth, std::uint64_t pictureRows, std::uint64_t textWidth,
                             std::uint64_t cellRows) {
    const std::uint64_t columns = std::min(pictureWidth, textWidth);
    const std::uint64_t rows = std::min(pictureRows, cellRows);
    // A cell takes four 8-byte sums, 32 bytes. Dividing first keeps the product from overflowing;
    // a size too large to express becomes UINT64_MAX.
    return columns > UINT64_MAX / 32 / std::max<std::uint64_t>(rows, 1) ? UINT64_MAX : 32 * columns * rows;
}

bool OpenCellGrid(CellGrid& grid, std::uint64_t pictureWidth, std::uint64_t pictureRows, std::uint64_t textWidth,
                  std::uint64_t cellRows, bool whole, std::uint8_t background) {
    grid.pictureWidth = pictureWidth;
    grid.pictureRows = pictureRows;
    grid.textWidth = textWidth;
    grid.cellRows = cellRows;
    grid.columns = std::min(pictureWidth, textWidth);
    grid.rows = std::min(pictureRows, cellRows);
    grid.heldRows = whole ? grid.rows : 1;
    grid.firstHeld = 0;
    grid.background = background;
    const std::uint64_t cells = grid.columns * grid.heldRows;
    if (cells > SIZE_MAX / 32) {
        return false;
    }
    grid.sums = platform::AllocateArray<std::uint64_t>(static_cast<std::size_t>(4 * cells));
    grid.colours = platform::AllocateArray<std::uint8_t>(3 * kColoursAPiece);
    if (!grid.sums || !grid.colours) {
        return false;
    }
    std::fill_n(grid.sums.get(), 4 * cells, std::uint64_t{0});
    return true;
}

std::uint64_t GridRowOf(const CellGrid& grid, std::uint64_t row) { return CellOf(row, grid.cellRows, grid.pictureRows); }

// Adds a run of one colour, a whole column's share at a time. With 10 pixels over 3 columns, a run
// of 5 from x = 2 adds 1, 3 and 1 pixels to columns 0, 1 and 2.
void AddRunToGrid(CellGrid& grid, std::uint64_t row, std::uint64_t x, std::uint64_t count, const std::uint8_t* bgr) {
    const std::uint64_t gridRow = GridRowOf(grid, row);
    const std::uint64_t end = x + count;
    for (std::uint64_t at = x; at < end;) {
        const std::uint64_t column = CellOf(at, grid.textWidth, grid.pictureWidth);
        const std::uint64_t columnEnd = grid.textWidth <= grid.pictureWidth
                                            ? std::min(end, SpanStart(column + 1, grid.textWidth, grid.pictureWidth))
                                            : at + 1;
        const std::uint64_t pixels = columnEnd - at;
        std::uint64_t* sums = CellSums(grid, gridRow, column);
        for (int channel = 0; channel < 3; ++channel) {
            sums[channel] += bgr[channel] * pixels;
        }
        sums[3] += pixels;
        at = columnEnd;
    }
}

void AddPixelsToGrid(CellGrid& grid, std::uint64_t row, std::uint64_t x, std::uint64_t count, const std::uint8_t* bgr) {
    const std::uint64_t gridRow = GridRowOf(grid, row);
    for (std::uint64_t i = 0; i < count; ++i, bgr += 3) {
        std::uint64_t* sums = CellSums(grid, gridRow, CellOf(x + i, grid.textWidth, grid.pictureWidth));
        sums[0] += bgr[0];
        sums[1] += bgr[1];
        sums[2] += bgr[2];
        sums[3] += 1;
    }
}

// `row` is a grid row, as GridRowOf returns, not a picture row; passing grid.rows or more emits
// all that is left.
bool EmitGridRowsBefore(CellGrid& grid, std::uint64_t row, Emitter& emitter) {
    const std::uint64_t last = std::min(row, grid.rows);
    for (std::uint64_t cellRow = FirstCellRowOf(grid, grid.firstHeld); cellRow < FirstCellRowOf(grid, last); ++cellRow) {
        const std::uint64_t gridRow = GridCellOf(cellRow, grid.cellRows, grid.pictureRows);
        if (grid.heldRows == 1 && gridRow != grid.firstHeld) {
            // A row past the held one that no pixel reached: the background.
            std::fill_n(grid.sums.get(), 4 * grid.columns, std::uint64_t{0});
            grid.firstHeld = gridRow;
        }
        if (!EmitCellRow(grid, cellRow, emitter)) {
            return false;
        }
    }
    // The held row has been written, so its sums are cleared for the next row's pixels.
    if (grid.heldRows == 1 && last > grid.firstHeld) {
        std::fill_n(grid.sums.get(), 4 * grid.columns, std::uint64_t{0});
    }
    grid.firstHeld = std::max(grid.firstHeld, last);
    return true;
}

}  // namespace holvane
