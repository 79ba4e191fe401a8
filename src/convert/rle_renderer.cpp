#include "convert/rle_renderer.h"

#include <algorithm>

#include "convert/cell_grid.h"
#include "convert/emitter.h"
#include "convert/pixel_formats.h"
#include "convert/rle_decoder.h"
#include "platform/memory.h"

namespace holvane::rendering {
namespace {

// ---- Rows written one character a pixel, left to right: what no command
// draws is the background.

// The default ramp's characters straight from the indexes, the 8-bit
// kernels drawing long literal runs.
struct CharacterRow {
    TextSink& sink;
    const IndexCharacters& characters;  // inverted when the text is
    const IndexLevels& levels;
    const IndexPairCharacters* pairs;
    bool invert;
    bool ok = true;
    void Skip(std::size_t count) {
        // The background, white or (inverted) black, is a space either way.
        ok = ok && WriteCharacters(sink, count, false, [&](char* text, std::size_t, std::size_t n) { std::fill_n(text, n, ' '); });
    }
    void Run(std::size_t count, std::uint8_t index) {
        const char c = characters[index];
        ok = ok && WriteCharacters(sink, count, false, [&](char* text, std::size_t, std::size_t n) { std::fill_n(text, n, c); });
    }
    void Literal(std::size_t count, const std::uint8_t* indexes) {
        if (count >= 32) {
            ok = ok && WriteCharacters(sink, count, invert, [&](char* text, std::size_t done, std::size_t n) {
                DrawIndexes(indexes + done, n, levels, pairs, text);
            });
            return;
        }
        ok = ok && WriteCharacters(sink, count, false, [&](char* text, std::size_t done, std::size_t n) {
            // Locals: the stores could alias anything behind a reference.
            const char* table = characters.data();
            const std::uint8_t* from = indexes + done;
            for (std::size_t i = 0; i < n; ++i) {
                text[i] = table[from[i]];
            }
        });
    }
    bool End() {
        AppendLineEnd(sink);
        return ok && !sink.failed;
    }
};

// Cells of the palette's colours for the emitter: every format and ramp.
struct ColourRow {
    Emitter& emitter;
    const std::array<std::uint8_t, 768>& palette;
    std::uint8_t* bgr;  // room for kExpandPixels
    std::uint8_t background;
    bool ok = true;
    static constexpr std::size_t kExpandPixels = 256;
    void Fill(std::size_t count, const std::uint8_t* colour) {
        for (std::size_t done = 0; ok && done < count;) {
            const std::size_t piece = std::min(kExpandPixels, count - done);
            for (std::size_t i = 0; i < piece; ++i) {
                std::copy_n(colour, 3, bgr + 3 * i);
            }
            ok = EmitCells(emitter, bgr, piece);
            done += piece;
        }
    }
    void Skip(std::size_t count) {
        const std::uint8_t blank[3] = {background, background, background};
        Fill(count, blank);
    }
    void Run(std::size_t count, std::uint8_t index) { Fill(count, palette.data() + 3 * index); }
    void Literal(std::size_t count, const std::uint8_t* indexes) {
        for (std::size_t done = 0; ok && done < count;) {
            const std::size_t piece = std::min(kExpandPixels, count - done);
            for (std::size_t i = 0; i < piece; ++i) {
                std::copy_n(palette.data() + 3 * indexes[done + i], 3, bgr + 3 * i);
            }
            ok = EmitCells(emitter, bgr, piece);
            done += piece;
        }
    }
    bool End() { return ok && EndCellRow(emitter); }
};

// A walk's runs, which come in the order they are drawn (a top-down
// picture), handed to a row writer with the skips between them and the
// blank rows filled in.
template <class Row>
struct InOrder {
    static constexpr bool kDecodes = true;
    Row& row;
    std::size_t width;
    std::size_t y = 0;  // the row being written
    std::size_t x = 0;
    bool ok = true;
    void RowStart(std::size_t, std::uint64_t, std::size_t) {}
    // Ends the rows before `to`.
    void EndRowsBefore(std::size_t to) {
        for (; ok && y < to; ++y, x = 0) {
            row.Skip(width - x);
            ok = row.End();
        }
    }
    void Pixels(std::size_t at, std::size_t from, std::size_t count, const std::uint8_t* indexes, bool run) {
        EndRowsBefore(at);
        if (!ok) {
            return;
        }
        row.Skip(from - x);
        if (run) {
            row.Run(count, indexes[0]);
        } else {
            row.Literal(count, indexes);
        }
        x = from + count;
    }
};

// A walk's runs summed into a grid of cells.
struct IntoGrid {
    static constexpr bool kDecodes = true;
    CellGrid& grid;
    Emitter& emitter;
    const std::array<std::uint8_t, 768>& palette;
    std::uint8_t* bgr;  // room for 256 pixels
    std::size_t rows;
    bool topDown;
    bool ok = true;
    void RowStart(std::size_t, std::uint64_t, std::size_t) {}
    void Pixels(std::size_t y, std::size_t x, std::size_t count, const std::uint8_t* indexes, bool run) {
        const std::size_t row = topDown ? y : rows - 1 - y;
        if (grid.heldRows == 1 && GridRowOf(grid, row) > grid.firstHeld) {
            ok = ok && EmitGridRowsBefore(grid, GridRowOf(grid, row), emitter);
        }
        if (run) {
            AddRunToGrid(grid, row, x, count, palette.data() + 3 * indexes[0]);
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::copy_n(palette.data() + 3 * indexes[i], 3, bgr + 3 * i);
        }
        AddPixelsToGrid(grid, row, x, count, bgr);
    }
};

// One row decoded again from its start, summed into a grid of one row.
struct SummedRow {
    CellGrid& grid;
    const std::array<std::uint8_t, 768>& palette;
    std::uint8_t* bgr;  // room for 256 pixels
    std::uint64_t row;
    std::size_t x = 0;
    void Skip(std::size_t count) { x += count; }
    void Run(std::size_t count, std::uint8_t index) {
        AddRunToGrid(grid, row, x, count, palette.data() + 3 * index);
        x += count;
    }
    void Literal(std::size_t count, const std::uint8_t* indexes) {
        for (std::size_t done = 0; done < count;) {
            const std::size_t piece = std::min<std::size_t>(256, count - done);
            for (std::size_t i = 0; i < piece; ++i) {
                std::copy_n(palette.data() + 3 * indexes[done + i], 3, bgr + 3 * i);
            }
            AddPixelsToGrid(grid, row, x, piece, bgr);
            x += piece;
            done += piece;
        }
    }
};

// The walk, for a stream keeping no more of the data than is in flight.
template <class Out>
bool WalkForward(PixelWindow& window, const ConversionState& state, const Picture& picture, Out& out,
                 std::uint64_t& dataEnd, Result& failure) {
    window.forwardOnly = true;
    return WalkRle(window, state.pixelRows, state.infoHeader.biBitCount, picture.width, picture.rows, out, dataEnd,
                   failure);
}

// Bottom-up rows in the order they are drawn: from a note of where each
// starts, each decoded again, from the data's end backwards.
template <class DrawRow>
Result DrawFromRowStarts(PixelWindow& window, const Picture& picture, std::uint64_t dataEnd,
                         const RleRowStart* starts, DrawRow drawRow) {
    Result failure = Result::kMalformed;
    // Each row is read forward: the window then ends where the row drawn
    // before starts.
    std::uint64_t laterStart = std::min(dataEnd, window.source.length);
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const RleRowStart& start = starts[StoredRow(picture, line)];
        if (start.present) {
            if (start.offset < window.start && !MoveWindowToEnd(window, laterStart, failure)) {
                return failure;
            }
            laterStart = start.offset;
        }
        if (const Result drawn = drawRow(line, start); drawn != Result::kLoaded) {
            return drawn;
        }
    }
    return Result::kLoaded;
}

}  // namespace

Result RenderRle(ConversionState& state, const Picture& picture, const TextSize& size, bool exact,
                 const DrawSettings& settings, TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    if (state.pixelRows > window.source.length) {
        return Result::kMalformed;
    }
    const unsigned bitCount = state.infoHeader.biBitCount;
    const auto palette = PaletteBgr(state.palette);
    const bool kernelsDraw = DrawnByKernels(settings, exact);
    // Bottom-up rows are drawn in the reverse of their order in the data:
    // from a note of where each starts (16 bytes a row), or, scaled, summed
    // into the whole text's cells at once (32 bytes a cell) when that is less.
    const bool wholeGrid = !exact && !picture.topDown &&
                           WholeGridBytes(picture.width, picture.rows, size.width, size.cellRows) <= 16 * std::uint64_t{picture.rows};
    const bool rowStarts = !picture.topDown && !wholeGrid;

    std::unique_ptr<RleRowStart[]> starts;
    if (rowStarts) {
        starts = platform::AllocateArray<RleRowStart>(picture.rows);
        if (!starts) {
            return Result::kNoMemory;
        }
    }
    IndexTables tables;
    Emitter emitter;
    CellGrid grid;
    auto bgr = platform::AllocateArray<std::uint8_t>(3 * ColourRow::kExpandPixels);
    if (!bgr || (kernelsDraw && !OpenIndexTables(tables, state.palette)) ||
        (!kernelsDraw && !OpenEmitter(emitter, settings, sink, size.width)) ||
        (!exact && !OpenCellGrid(grid, picture.width, picture.rows, size.width, size.cellRows, wholeGrid, picture.background))) {
        return Result::kNoMemory;
    }
    IndexCharacters characters = CharactersForPalette(state.palette);
    if (picture.invert) {
        std::transform(characters.begin(), characters.end(), characters.begin(),
                       [](char c) { return kInverted[static_cast<unsigned char>(c)]; });
    }
    const bool stream = window.source.length == kUnknownLength;
    if (stream) {
        // The data's end is found only by reading it: never past the size
        // the header gives (or, without one, past what is asked).
        window.readAhead = 4096;
        window.readAheadEnd = state.pixelRows + state.infoHeader.biSizeImage;
    }
    Result failure = Result::kMalformed;
    std::uint64_t dataEnd = 0;
    if (rowStarts || !stream) {
        // Checked whole before any text (a stream drawn as it comes can
        // only be checked as it goes), and each row's start noted.
        RowStartNote note{starts.get()};
        if (!WalkRle(window, state.pixelRows, bitCount, picture.width, picture.rows, note, dataEnd, failure)) {
            return failure;
        }
        if (stream) {
            window.source.length = dataEnd;
        }
    }
    ReserveText(sink);
    if (!kernelsDraw && !BeginText(emitter)) {
        return Result::kTextNotWritten;
    }
    CharacterRow characterRow{sink, characters, tables.levels, tables.pairs.get(), picture.invert};
    ColourRow colourRow{emitter, palette, bgr.get(), picture.background};

    Result drawn = Result::kLoaded;
    if (!exact && !rowStarts) {
        // Scaled, in one walk: runs into the cells, a row of cells at a time
        // (top-down) or all of them.
        IntoGrid into{grid, emitter, palette, bgr.get(), picture.rows, picture.topDown};
        if (!WalkForward(window, state, picture, into, dataEnd, failure)) {
            return into.ok ? failure : Result::kTextNotWritten;
        }
        if (!into.ok || !EmitGridRowsBefore(grid, grid.rows, emitter)) {
            return Result::kTextNotWritten;
        }
    } else if (!exact) {
        drawn = DrawFromRowStarts(window, picture, dataEnd, starts.get(), [&](std::size_t line, const RleRowStart& start) {
            SummedRow row{grid, palette, bgr.get(), line};
            if (!DecodeRleRow(window, bitCount, picture.width, start, row, failure)) {
                return failure;
            }
            const std::uint64_t next = line + 1 < picture.rows ? GridRowOf(grid, line + 1) : grid.rows;
            return next == GridRowOf(grid, line) || EmitGridRowsBefore(grid, next, emitter) ? Result::kLoaded
                                                                                             : Result::kTextNotWritten;
        });
    } else if (picture.topDown) {
        // One character a pixel in the data's order, as it comes.
        auto walk = [&](auto& row) {
            InOrder<std::remove_reference_t<decltype(row)>> inOrder{row, picture.width};
            if (!WalkForward(window, state, picture, inOrder, dataEnd, failure)) {
                return inOrder.ok ? failure : Result::kTextNotWritten;
            }
            inOrder.EndRowsBefore(picture.rows);
            return inOrder.ok ? Result::kLoaded : Result::kTextNotWritten;
        };
        drawn = kernelsDraw ? walk(characterRow) : walk(colourRow);
    } else {
        auto decode = [&](auto& row) {
            return DrawFromRowStarts(window, picture, dataEnd, starts.get(), [&](std::size_t, const RleRowStart& start) {
                if (!DecodeRleRow(window, bitCount, picture.width, start, row, failure)) {
                    return failure;
                }
                return row.End() ? Result::kLoaded : Result::kTextNotWritten;
            });
        };
        drawn = kernelsDraw ? decode(characterRow) : decode(colourRow);
    }
    if (drawn != Result::kLoaded) {
        return drawn;
    }
    if (!kernelsDraw && !EndText(emitter)) {
        return Result::kTextNotWritten;
    }
    return Finish(sink);
}

}  // namespace holvane::rendering
