/*
 * Draws a loaded bitmap as lines of text in a sink, choosing a path by the picture's size, kind
 * and settings. RenderText sends pictures without pixels to RenderEmptyLines, refuses kinds that
 * are not drawn, and hands the rest to RenderRle, RenderAnyUncompressed or the kernel path here.
 * On that path DrawRows claims space in the sink, and a callback reads pixels through the state's
 * window and draws them into that space. A failed read comes back through a shared `failure`, a
 * failed write through the sink.
 */
#include "convert/text_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "convert/any_kind_renderer.h"
#include "convert/emitter.h"
#include "convert/render_pieces.h"
#include "convert/rle_renderer.h"
#include "platform/memory.h"

namespace holvane {
namespace {

using namespace rendering;

// Writes every line, `piecePixels` pixels at most at a time:
// `drawPiece(row, x, count, text)` draws `count` pixels of stored row `row`
// from column x, or answers false with `failure` set.
template <class DrawPiece>
Result DrawRows(const Picture& picture, std::size_t piecePixels, TextSink& sink, Result& failure, DrawPiece drawPiece) {
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const std::size_t row = StoredRow(picture, line);
        // `piecePixels` must be at least 1, or x never advances. A width of 10 in pieces of 4 is
        // drawn as 4, 4 and 2.
        for (std::size_t x = 0; x < picture.width; x += piecePixels) {
            const std::size_t count = std::min(piecePixels, picture.width - x);
            char* text = TextSpace(sink, count);
            if (text == nullptr) {
                return Result::kTextNotWritten;
            }
            if (!drawPiece(row, x, count, text)) {
                return failure;
            }
            if (picture.invert) {
                InvertText(text, count);
            }
        }
        // There is no result to check: a failed write stays noted in the sink, and the next
        // TextSpace answers null.
        AppendLineEnd(sink);
    }
    return Finish(sink);
}


Result RenderUncompressed(ConversionState& state, const Picture& picture, TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    const std::size_t bytesPerPixel = state.infoHeader.biBitCount / 8u;
    // Each 8-bit kernel's table, built only for the kernel that draws.
    // Memory first, then the rows: the order the results are checked in.
    IndexTables tables;
    if (bytesPerPixel == 1 && !OpenIndexTables(tables, state.palette)) {
        return Result::kNoMemory;
    }
    const auto stride = static_cast<std::uint64_t>(state.rowStride);
    // The last row counts without its padding: at 24 bits, width 3, 2 rows and a stride of 12,
    // that is 12 + 9 = 21 bytes past `pixelRows`, not 24. RenderText lets no picture of 0 rows
    // through, so `rows - 1` cannot wrap.
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + picture.width * bytesPerPixel;
    if (const Result end = CheckRowsEnd(window, needed, state.pixelRows + picture.rows * stride, picture.topDown); end != Result::kLoaded) {
        return end;
    }
    // DrawRows takes this by reference, so it returns what it holds after the failed read, not its
    // value at the call.
    Result failure = Result::kMalformed;
    ReserveText(sink);
    // A piece's bytes must fit in the window at once: a capacity of 100 bytes holds 33 pixels of 3
    // bytes.
    const std::size_t piecePixels = std::min(kSpanPixels, window.capacity / bytesPerPixel);
    auto pixels = [&](std::size_t row, std::size_t x, std::size_t count) {
        return WindowBytes(window, state.pixelRows + row * stride + x * bytesPerPixel, count * bytesPerPixel, failure);
    };
    if (bytesPerPixel == 3) {
        const BgrKernel kernel = ChooseBgrKernel();
        return DrawRows(picture, piecePixels, sink, failure, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
            const std::uint8_t* bgr = pixels(row, x, count);
            if (bgr != nullptr) {
                kernel(bgr, count, text);
            }
            return bgr != nullptr;
        });
    }
    return DrawRows(picture, piecePixels, sink, failure, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
        const std::uint8_t* indexes = pixels(row, x, count);
        if (indexes != nullptr) {
            DrawIndexes(indexes, count, tables.levels, tables.pairs.get(), text);
        }
        return indexes != nullptr;
    });
}

}  // namespace

Result RenderEmptyLines(TextSink& sink, const DrawSettings& settings, std::uint64_t lines) {
    ReserveText(sink);
    if (settings.format == OutputFormat::kText) {
        AppendLineEnds(sink, static_cast<std::size_t>(lines));
        return Finish(sink);
    }
    DrawSettings rows = settings;
    rows.blocks = false;  // a line a row: there are no dots to pair
    Emitter emitter;
    if (!OpenEmitter(emitter, rows, sink, 0)) {
        return Result::kNoMemory;
    }
    bool written = BeginText(emitter);
    for (std::uint64_t line = 0; written && line < lines; ++line) {
        written = EndCellRow(emitter);
    }
    return written && EndText(emitter) ? Finish(sink) : Result::kTextNotWritten;
}

Result RenderText(ConversionState& state, TextSink& sink, const DrawSettings& settings, const TextSize& size) {
    const BITMAPINFOHEADER& info = state.infoHeader;
    // Widened before abs, since the lowest 32-bit height, -2147483648, has no positive counterpart
    // in 32 bits.
    const std::size_t rows = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    if (info.biWidth <= 0 || rows == 0) {
        // No pixels: empty lines whatever the depth.
        return RenderEmptyLines(sink, settings, size.height);
    }
    const PixelKind kind = KindOf(info, settings.allKinds);
    if (kind == PixelKind::kNotDrawn) {
        return Result::kNotDrawn;
    }
    const Picture picture{static_cast<std::size_t>(info.biWidth), rows, info.biHeight < 0, settings.invert,
                          static_cast<std::uint8_t>(settings.invert ? 0 : 255)};
    // Compares cell rows, not lines: half blocks draw 10 rows as 5 lines but 10 dot rows, which is
    // still exact.
    const bool exact = size.width == picture.width && size.cellRows == picture.rows;
    if (kind == PixelKind::kRle) {
        return RenderRle(state, picture, size, exact, settings, sink);
    }
    // Indexed pictures must have 8 bits here: with 4, RenderUncompressed would get 4 / 8 = 0 bytes
    // a pixel and divide by it.
    if (DrawnByKernels(settings, exact) &&
        (kind == PixelKind::kBgr24 || (kind == PixelKind::kIndexed && info.biBitCount == 8))) {
        return RenderUncompressed(state, picture, sink);
    }
    return RenderAnyUncompressed(state, picture, size, exact, settings, sink);
}

}  // namespace holvane
