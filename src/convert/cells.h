// The cells stage: rows of pixels summed into cells by the box mean, and
// each cell row's mean colours handed to the emitter as the rows it covers
// end. A cell is a character, or for half blocks one of its two dots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/emitter.h"
#include "convert/result.h"
#include "convert/scaled_rows.h"

namespace holvane {

struct ScaledCells {
    RowSums sums;
    std::uint64_t cellRows = 0;     // lines, or dot rows
    std::uint64_t pictureRows = 0;
    std::uint64_t next = 0;  // the next cell row to write
    std::unique_ptr<std::uint8_t[]> colours;  // a piece of a cell row's means
};

// kLoaded, or kNoMemory. Pixels no row gives (RLE's) are `background`.
Result OpenScaledCells(ScaledCells& cells, std::uint64_t pictureWidth, std::uint64_t pictureRows,
                       std::uint64_t cellsAcross, std::uint64_t cellRows, std::uint8_t background);

// Whether display row `row` (counting from the top) ends the next cell row.
bool EndsACellRow(const ScaledCells& cells, std::uint64_t row);
// Every cell row whose rows end with display row `row`, once it is summed;
// false once the emitter's sink has failed.
bool EmitEndedCellRows(ScaledCells& cells, std::uint64_t row, Emitter& emitter);
// After display row `row` is summed: counted, and the cell rows it ends written.
bool EndDisplayRow(ScaledCells& cells, std::uint64_t row, Emitter& emitter);

// A piece of a display row in BGR, where no kernel draws: summed into its
// cells, or, each pixel a cell (`exact`), written now. False once the
// sink has failed.
bool TakeBgrPiece(ScaledCells& cells, Emitter& emitter, bool exact, std::size_t x, std::size_t count,
                  const std::uint8_t* bgr);
// The end of display row `row`: the kernels' line end, the emitter's where
// each pixel is a cell, else its cells'. False once the sink has failed.
bool EndPixelRow(ScaledCells& cells, Emitter& emitter, TextSink& sink, bool kernelsDraw, bool exact,
                 std::uint64_t row);

}  // namespace holvane
