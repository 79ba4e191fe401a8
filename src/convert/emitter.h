// The last stage before the sink: rows of cells, each a colour, written as
// plain text, ANSI colour or HTML. Each format has one emitter; the
// renderers hand every one of them the same cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/draw_settings.h"
#include "convert/ramp.h"
#include "convert/text_sink.h"

namespace holvane {

// No colour yet on this line.
inline constexpr std::uint64_t kNoColour = UINT64_MAX;

struct Emitter {
    OutputFormat format = OutputFormat::kText;
    unsigned depth = 24;
    bool fill = false;
    bool blocks = false;
    RampTable ramp;
    TextSink* sink = nullptr;
    std::size_t width = 0;  // cells a line
    std::size_t mostCellBytes = 4;
    // Half blocks: a line's upper dots (blue, green, red), held until its
    // lower row comes.
    std::unique_ptr<std::uint8_t[]> upper;
    std::size_t upperCells = 0;
    bool lowerRow = false;  // the next cell row is a line's lower half
    std::size_t lineCells = 0;  // of the line being written
    std::uint64_t last = kNoColour;  // the colour (or colours) of the cell written before on this line
    bool inSpan = false;
};

// The most bytes a cell, and a line beside its cells and line end, can take.
struct CellBytes {
    std::uint64_t cell;
    std::uint64_t line;
    std::uint64_t whole;  // beside the lines
};
CellBytes MostBytes(const DrawSettings& settings);

// False when the memory for half blocks' upper row could not be had.
bool OpenEmitter(Emitter& emitter, const DrawSettings& settings, TextSink& sink, std::size_t width);

// Each returns false once the sink has failed.
bool BeginText(Emitter& emitter);
// `count` cells of the current cell row, blue, green and red each.
bool EmitCells(Emitter& emitter, const std::uint8_t* bgr, std::size_t count);
// The cell row is complete: a line ends (for half blocks, every second row).
bool EndCellRow(Emitter& emitter);
// `count` cell rows of one colour each, all of them in `bgr`'s colour: blank
// lines, which cost their text and nothing more.
bool EmitPlainRows(Emitter& emitter, const std::uint8_t* bgr, std::uint64_t count);
// After the last cell row.
bool EndText(Emitter& emitter);

}  // namespace holvane
