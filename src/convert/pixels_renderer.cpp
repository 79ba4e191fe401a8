/*
 * Draws a caller's rows as text, top row first, in pieces of bounded size. There are two paths.
 * When one character stands for one pixel in plain text of the default ramp, kernels write
 * straight into the sink's buffer. Otherwise each piece becomes blue, green and red bytes and goes
 * through TakeBgrPiece to the emitter, by way of scaled cells when the sizes differ. Sizes are
 * checked and memory is taken before the first row is asked for.
 */
#include "convert/pixels_renderer.h"

#include <algorithm>
#include <memory>

#include "convert/cells.h"
#include "convert/emitter.h"
#include "convert/render_pieces.h"
#include "convert/text_renderer.h"
#include "convert/text_size.h"
#include "platform/memory.h"

namespace holvane {

using namespace rendering;

Result DrawCallerPixels(const CallerPixels& pixels, TextSink& sink, const DrawSettings& settings, DecodeFacts& facts) {
    const std::size_t bytesPerPixel = BytesPerPixel(pixels.format);
    // The facts are set before anything can fail, so a picture refused for its text size or for
    // lack of memory still reports its dimensions and depth.
    facts.headersRead = true;
    facts.bitCount = static_cast<std::uint32_t>(8 * bytesPerPixel);
    facts.pictureWidth = static_cast<std::int32_t>(pixels.width);
    facts.pictureHeight = static_cast<std::int32_t>(pixels.height);
    const TextSize size = ChooseTextSize(pixels.width, pixels.height, settings);
    // kLoaded here means "go on"; any other result ends the drawing.
    if (const Result limits = CheckTextLimits(size, settings, sink.lineEnd.size(), facts); limits != Result::kLoaded) {
        return limits;
    }
    const bool plainLength = settings.format == OutputFormat::kText && settings.ramp.empty();
    if (!AllocateTextBuffer(sink, facts.textBytes, plainLength)) {
        return Result::kNoMemory;
    }
    // Picture requires both sides to be above 0, so an empty picture leaves before one is built.
    if (pixels.width == 0 || pixels.height == 0) {
        return RenderEmptyLines(sink, settings, size.height);
    }
    // Rows arrive top first, hence topDown. The background flips with the invert so that fully
    // transparent pixels land on the same end of the ramp either way: brightness 255 plain and 0
    // inverted both pick its last character.
    const Picture picture{pixels.width, pixels.height, true, settings.invert,
                          static_cast<std::uint8_t>(settings.invert ? 0 : 255)};
    const bool exact = size.width == picture.width && size.cellRows == picture.rows;
    const bool kernelsDraw = DrawnByKernels(settings, exact);
    // A row 40000 pixels wide goes in pieces of 16384, 16384 and 7232, so the conversion buffer
    // stays small however wide the picture is.
    const std::size_t piecePixels = std::min<std::size_t>(kGeneralPiecePixels, picture.width);
    // Four bytes a pixel: the composite kernel's blue, green, red and a spare.
    auto converted = platform::AllocateArray<std::uint8_t>(4 * piecePixels);
    Emitter emitter;
    ScaledCells cells;
    // Each path opens only what it uses. DrawnByKernels is true only for an exact size, so the
    // kernel path needs neither emitter nor cells.
    if (!converted || (!kernelsDraw && !OpenEmitter(emitter, settings, sink, size.width)) ||
        (!exact && OpenScaledCells(cells, picture.width, picture.rows, size.width, size.cellRows, picture.background) !=
                       Result::kLoaded)) {
        return Result::kNoMemory;
    }
    const BgrKernel bgrKernel = ChooseBgrKernel();
    const BgrxKernel bgrxKernel = ChooseBgrxKernel();
    const CompositeKernel composite = ChooseCompositeKernel();
    ReserveText(sink);
    if (!kernelsDraw && !BeginText(emitter)) {
        return Result::kTextNotWritten;
    }
    for (std::uint32_t row = 0; row < pixels.height; ++row) {
        // Reset for each row, so that a callback which reports success without setting the pointer
        // is caught as a failure, not drawn from the row before.
        const std::uint8_t* line = nullptr;
        if (pixels.data != nullptr) {
            // The row is made signed before it is multiplied, so a negative stride works: with
            // stride -12, row 2 starts 24 bytes before `data`.
            line = pixels.data + static_cast<std::ptrdiff_t>(row) * pixels.stride;
        } else if (!pixels.readRow(pixels.context, row, line) || line == nullptr) {
            return Result::kFileNotOpened;
        }
        for (std::size_t x = 0; x < picture.width; x += piecePixels) {
            const std::size_t count = std::min(piecePixels, picture.width - x);
            const std::uint8_t* from = line + x * bytesPerPixel;
            if (kernelsDraw) {
                char* text = TextSpace(sink, count);
                if (text == nullptr) {
                    return Result::kTextNotWritten;
                }
                // kBgr needs no conversion and is read in place. kBgra takes the composite kernel,
                // which leaves four bytes a pixel and so needs the bgrx kernel after it. The rest
                // are swizzled to three bytes.
                if (pixels.format == PixelFormat::kBgr) {
                    bgrKernel(from, count, text);
                } else if (pixels.format == PixelFormat::kBgra) {
                    composite(from, count, picture.background, converted.get());
                    bgrxKernel(converted.get(), count, text);
                } else {
                    SwizzleToBgr(pixels.format, from, count, picture.background, converted.get());
                    bgrKernel(converted.get(), count, text);
                }
                // The kernels know nothing of the invert; their characters are swapped for their
                // opposites afterwards.
                if (picture.invert) {
                    InvertText(text, count);
                }
                continue;
            }
            const std::uint8_t* bgr = from;
            if (pixels.format != PixelFormat::kBgr) {
                SwizzleToBgr(pixels.format, from, count, picture.background, converted.get());
                bgr = converted.get();
            }
            if (!TakeBgrPiece(cells, emitter, exact, x, count, bgr)) {
                return Result::kTextNotWritten;
            }
        }
        // Called once a row on both paths, after its last piece.
        if (!EndPixelRow(cells, emitter, sink, kernelsDraw, exact, row)) {
            return Result::kTextNotWritten;
        }
    }
    if (!kernelsDraw && !EndText(emitter)) {
        return Result::kTextNotWritten;
    }
    // Text may still sit in the sink's buffer, so success is reported only once the flush has
    // worked.
    return Finish(sink);
}

}  // namespace holvane
