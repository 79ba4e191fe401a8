// Cells summed straight from runs of pixels, wherever in the picture they
// land: for RLE data, whose runs, skips and blank rows each cost the cells
// they cover, and whose rows need not come in the order they are drawn.
// Pixels no run covers are the background. It holds one row of cells at a
// time (rows drawn in order) or all of them (any order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/emitter.h"

namespace holvane {

struct CellGrid {
    std::uint64_t pictureWidth = 0;
    std::uint64_t pictureRows = 0;
    std::uint64_t textWidth = 0;  // cells across
    std::uint64_t cellRows = 0;
    std::uint64_t columns = 0;    // of the grid: cells, or columns when the text is wider than the picture
    std::uint64_t rows = 0;       // likewise, of all of it
    std::uint64_t heldRows = 0;   // 1, or rows
    std::uint64_t firstHeld = 0;  // the grid row in the first held row
    std::uint8_t background = 255;
    std::unique_ptr<std::uint64_t[]> sums;    // blue, green, red and pixels a cell
    std::unique_ptr<std::uint8_t[]> colours;  // a piece of a cell row's means
};

// The bytes a grid of every row takes.
std::uint64_t WholeGridBytes(std::uint64_t pictureWidth, std::uint64_t pictureRows, std::uint64_t textWidth,
                             std::uint64_t cellRows);

// False when the memory could not be had.
bool OpenCellGrid(CellGrid& grid, std::uint64_t pictureWidth, std::uint64_t pictureRows, std::uint64_t textWidth,
                  std::uint64_t cellRows, bool whole, std::uint8_t background);

// The grid row that display row `row` (counting from the top) adds to.
std::uint64_t GridRowOf(const CellGrid& grid, std::uint64_t row);

// `count` pixels from column x of display row `row`: all of colour `bgr`
// (a run), or one colour each from `bgr`.
void AddRunToGrid(CellGrid& grid, std::uint64_t row, std::uint64_t x, std::uint64_t count, const std::uint8_t* bgr);
void AddPixelsToGrid(CellGrid& grid, std::uint64_t row, std::uint64_t x, std::uint64_t count, const std::uint8_t* bgr);

// A held grid of one row moves on to grid row `row`, emitting the cell rows
// of the rows before it (those no pixel reached as the background); the
// whole grid emits every cell row. False once the sink has failed.
bool EmitGridRowsBefore(CellGrid& grid, std::uint64_t row, Emitter& emitter);

}  // namespace holvane
