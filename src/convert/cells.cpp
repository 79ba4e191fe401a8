/*
 * Turns rows of pixels into rows of mean colours for the emitter. Pieces of a display row are
 * added to shared sums, and ending the row writes whichever cell rows it completes, then clears
 * the sums for the next. Display rows must be ended one by one from the top, because a cell row is
 * written only when the row number equals its last row exactly.
 */
#include "convert/cells.h"

#include <algorithm>

#include "platform/memory.h"

namespace holvane {
namespace {

constexpr std::size_t kColoursAPiece = 4096;

}  // namespace

Result OpenScaledCells(ScaledCells& cells, std::uint64_t pictureWidth, std::uint64_t pictureRows,
                       std::uint64_t cellsAcross, std::uint64_t cellRows, std::uint8_t background) {
    cells.cellRows = cellRows;
    cells.pictureRows = pictureRows;
    cells.next = 0;
    cells.colours = platform::AllocateArray<std::uint8_t>(3 * kColoursAPiece);
    if (!cells.colours || !OpenRowSums(cells.sums, pictureWidth, cellsAcross, background)) {
        return Result::kNoMemory;
    }
    return Result::kLoaded;
}

bool EndsACellRow(const ScaledCells& cells, std::uint64_t row) {
    return cells.next < cells.cellRows && SpanEnd(cells.next, cells.cellRows, cells.pictureRows) - 1 == row;
}

bool EmitEndedCellRows(ScaledCells& cells, std::uint64_t row, Emitter& emitter) {
    if (EndsACellRow(cells, row)) {
        FlushRowSums(cells.sums);
    }
    bool wrote = false;
    // One display row can end several cell rows, when the text has more rows than the picture.
    // They are all averaged from the same sums, which is why clearing waits until after the loop.
    while (EndsACellRow(cells, row)) {
        const std::uint64_t rows = SpanEnd(cells.next, cells.cellRows, cells.pictureRows) -
                                   SpanStart(cells.next, cells.cellRows, cells.pictureRows);
        const auto across = static_cast<std::size_t>(cells.sums.textWidth);
        // The colour buffer holds 4096 cells, so a wide row is handed on in pieces: 10000 cells go
        // as 4096, 4096 and 1808.
        for (std::size_t x = 0; x < across; x += kColoursAPiece) {
            const std::size_t count = std::min(kColoursAPiece, across - x);
            MeanColours(cells.sums, rows, x, count, cells.colours.get());
            if (!EmitCells(emitter, cells.colours.get(), count)) {
                return false;
            }
        }
        if (!EndCellRow(emitter)) {
            return false;
        }
        ++cells.next;
        wrote = true;
    }
    if (wrote) {
        ClearRowSums(cells.sums);
    }
    return true;
}

bool EndDisplayRow(ScaledCells& cells, std::uint64_t row, Emitter& emitter) {
    EndSummedRow(cells.sums);
    return EmitEndedCellRows(cells, row, emitter);
}

bool TakeBgrPiece(ScaledCells& cells, Emitter& emitter, bool exact, std::size_t x, std::size_t count,
                  const std::uint8_t* bgr) {
    if (exact) {
        return EmitCells(emitter, bgr, count);
    }
    AddBgr(cells.sums, x, count, bgr);
    return true;
}

bool EndPixelRow(ScaledCells& cells, Emitter& emitter, TextSink& sink, bool kernelsDraw, bool exact,
                 std::uint64_t row) {
    if (kernelsDraw) {
        AppendLineEnd(sink);
        return true;
    }
    return exact ? EndCellRow(emitter) : EndDisplayRow(cells, row, emitter);
}

}  // namespace holvane
