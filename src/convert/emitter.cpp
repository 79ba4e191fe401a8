/*
 * Passes rows of coloured cells to the writer for the chosen format and keeps the state that spans
 * calls. After opening, a text is begun, each cell row arrives as pieces followed by its end, and
 * the text is ended once. With half blocks two cell rows make one line: the first is copied and
 * held, the second is written together with it. The byte maxima worked out here size the space the
 * writers ask of the sink, so they must cover a cell's longest output.
 */
#include "convert/emitter.h"

#include <algorithm>
#include <array>

#include "convert/emit_formats.h"
#include "platform/memory.h"

namespace holvane {
namespace {

// The longest character of a ramp, in bytes: a UTF-8 lead byte says.
std::uint64_t LongestCharacter(const DrawSettings& settings) {
    if (settings.blocks) {
        return sizeof kUpperHalfBlock;
    }
    std::uint64_t longest = 1;
    for (const char c : settings.ramp) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (0x80 to 0xBF) count as 1 and so never raise the result; an empty
        // ramp also gives 1.
        longest = std::max<std::uint64_t>(longest, byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1);
    }
    return longest;
}

// Writes cells of foreground `fg` over background `bg` in the emitter's format.
bool WriteCells(Emitter& emitter, const std::uint8_t* fg, const std::uint8_t* bg, std::size_t count) {
    switch (emitter.format) {
        case OutputFormat::kAnsi: return WriteAnsiCells(emitter, fg, bg, count);
        case OutputFormat::kHtml: return WriteHtmlCells(emitter, fg, bg, count);
        default: return WriteTextCells(emitter, fg, count);
    }
}

bool EndLine(Emitter& emitter) {
    const bool ended = emitter.format == OutputFormat::kAnsi   ? EndAnsiLine(emitter)
                       : emitter.format == OutputFormat::kHtml ? EndHtmlLine(emitter)
                                                               : true;
    emitter.lineCells = 0;
    AppendLineEnd(*emitter.sink);
    return ended && !emitter.sink->failed;
}

}  // namespace

CellBytes MostBytes(const DrawSettings& settings) {
    const std::uint64_t character = LongestCharacter(settings);
    const bool background = settings.fill || settings.blocks;
    switch (settings.format) {
        case OutputFormat::kAnsi: {
            // ESC[38;2;255;255;255;48;2;255;255;255m at most; ESC[0m a line.
            const std::uint64_t sgr = settings.colorDepth == 24 ? (background ? 36 : 19)
                                      : settings.colorDepth == 8 ? (background ? 20 : 11)
                                                                 : (background ? 9 : 5);
            return {sgr + character, 4, 0};
        }
        case OutputFormat::kHtml:
            // </span><span style="color:#rrggbb;background-color:#rrggbb">&amp;
            return {(background ? 60 : 35) + std::max<std::uint64_t>(character, 5), 7, 5 + 6 + 2};
        default:
            return {character, 0, 0};
    }
}

bool OpenEmitter(Emitter& emitter, const DrawSettings& settings, TextSink& sink, std::size_t width) {
    emitter.format = settings.format;
    emitter.depth = settings.colorDepth;
    emitter.fill = settings.fill;
    emitter.blocks = settings.blocks;
    emitter.ramp = MakeRampTable(settings.ramp, settings.invert);
    emitter.sink = &sink;
    emitter.width = width;
    emitter.mostCellBytes = static_cast<std::size_t>(MostBytes(settings).cell);
    if (settings.blocks) {
        // Holds one cell row, so a row must not bring more than width cells. The minimum of one
        // byte keeps a width of 0 from asking for an empty array.
        emitter.upper = platform::AllocateArray<std::uint8_t>(std::max<std::size_t>(3 * width, 1));
        return emitter.upper != nullptr;
    }
    return true;
}

bool BeginText(Emitter& emitter) {
    return emitter.format != OutputFormat::kHtml || BeginHtml(emitter);
}

bool EmitCells(Emitter& emitter, const std::uint8_t* bgr, std::size_t count) {
    if (!emitter.blocks) {
        emitter.lineCells += count;
        return WriteCells(emitter, bgr, emitter.fill ? bgr : nullptr, count);
    }
    if (!emitter.lowerRow) {
        // Copied because the caller may reuse its buffer before the lower row arrives, as the
        // cells stage does.
        std::copy_n(bgr, 3 * count, emitter.upper.get() + 3 * emitter.upperCells);
        emitter.upperCells += count;
        return true;
    }
    // The upper dots over these lower ones.
    const std::size_t at = emitter.lineCells;
    // Counts the dots already paired, so the lower row may come in pieces of other sizes than the
    // upper: after a first piece of 256, the next starts at upper dot 256.
    emitter.lineCells += count;
    return WriteCells(emitter, emitter.upper.get() + 3 * at, bgr, count);
}

bool EndCellRow(Emitter& emitter) {
    if (emitter.blocks && !emitter.lowerRow) {
        emitter.lowerRow = true;
        return true;
    }
    emitter.lowerRow = false;
    emitter.upperCells = 0;
    return EndLine(emitter);
}

// Goes through EmitCells and EndCellRow so that half blocks still pair: with an upper row already
// held, the first blank row becomes its lower half, and the last one can be left held in turn.
bool EmitPlainRows(Emitter& emitter, const std::uint8_t* bgr, std::uint64_t count) {
    std::array<std::uint8_t, 3 * 256> run;
    for (std::size_t i = 0; i < run.size(); i += 3) {
        std::copy_n(bgr, 3, run.begin() + i);
    }
    for (std::uint64_t row = 0; row < count; ++row) {
        for (std::size_t done = 0; done < emitter.width;) {
            const std::size_t piece = std::min<std::size_t>(256, emitter.width - done);
            if (!EmitCells(emitter, run.data(), piece)) {
                return false;
            }
            done += piece;
        }
        if (!EndCellRow(emitter)) {
            return false;
        }
    }
    return true;
}

bool EndText(Emitter& emitter) {
    // Reached with an odd number of cell rows: 5 make two full lines and this third.
    if (emitter.blocks && emitter.lowerRow) {
        // A last line of upper dots alone, over the page's or terminal's own background.
        emitter.lowerRow = false;
        emitter.lineCells = emitter.upperCells;
        if (!WriteCells(emitter, emitter.upper.get(), nullptr, emitter.upperCells) || !EndLine(emitter)) {
            return false;
        }
        emitter.upperCells = 0;
    }
    if (emitter.format == OutputFormat::kHtml) {
        if (!EndHtml(emitter)) {
            return false;
        }
        AppendLineEnd(*emitter.sink);
    }
    return !emitter.sink->failed;
}

}  // namespace holvane
