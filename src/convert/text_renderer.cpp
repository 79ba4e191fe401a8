#include "convert/text_renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "convert/character_ramp.h"
#include "convert/rle8_decoder.h"
#include "convert/row_kernels.h"
#include "platform/memory.h"

namespace holvane {
namespace {

// Pixels drawn per call of a kernel; a long row goes in several pieces.
constexpr std::size_t kSpanPixels = 64 * 1024;

struct Picture {
    std::size_t width;  // pixels per row, > 0
    std::size_t rows;   // > 0
    bool topDown;       // stored top row first
    bool invert;        // the ramp reversed
};

// Each ramp character's opposite, for inverted text.
constexpr std::array<char, 256> InvertedCharacters() {
    std::array<char, 256> inverted{};
    for (std::size_t i = 0; i < 16; ++i) {
        inverted[static_cast<unsigned char>(CharacterRamp[i])] = CharacterRamp[15 - i];
    }
    return inverted;
}
constexpr std::array<char, 256> kInverted = InvertedCharacters();

// The stored row that is drawn as line `line`, counting from the top.
std::size_t StoredRow(const Picture& picture, std::size_t line) {
    return picture.topDown ? line : picture.rows - 1 - line;
}

Result Finish(TextSink& sink) {
    return FlushTextSink(sink) ? Result::kTextWritten : Result::kTextNotWritten;
}

// Writes every line, `piecePixels` pixels at most at a time:
// `drawPiece(row, x, count, text)` draws `count` pixels of stored row `row`
// from column x, or answers false with `failure` set.
template <class DrawPiece>
Result DrawRows(const Picture& picture, std::size_t piecePixels, TextSink& sink, Result& failure, DrawPiece drawPiece) {
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const std::size_t row = StoredRow(picture, line);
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
                std::transform(text, text + count, text, [](char c) { return kInverted[static_cast<unsigned char>(c)]; });
            }
        }
        AppendLineEnd(sink);
    }
    return Finish(sink);
}

// The 8-bit kernel: AVX2 looks the characters up in registers; otherwise
// two pixels a lookup in 128 KiB of pairs, built once for the picture.
bool UsesPairTable() {
#if HOLVANE_HAVE_SSSE3_KERNEL
    return !ProcessorHasAvx2();
#else
    return true;
#endif
}

void DrawIndexes(const std::uint8_t* indexes, std::size_t count, [[maybe_unused]] const IndexLevels& levels,
                 const IndexPairCharacters* pairs, char* text) {
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (pairs == nullptr) {
        DrawIndexedPixelsAvx2(indexes, count, levels, text);
        return;
    }
#endif
    DrawIndexedPixels(indexes, count, *pairs, text);
}

Result RenderUncompressed(ConversionState& state, const Picture& picture, TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    const std::size_t bytesPerPixel = state.infoHeader.biBitCount / 8u;
    // Each 8-bit kernel's table, built only for the kernel that draws.
    // Memory first, then the rows: the order the results are checked in.
    IndexLevels levels{};
    std::unique_ptr<IndexPairCharacters[]> pairs;
    if (bytesPerPixel == 1 && UsesPairTable()) {
        pairs = platform::AllocateArray<IndexPairCharacters>(1);
        if (!pairs) {
            return Result::kNoMemory;
        }
        FillPairCharacters(CharactersForPalette(state.palette), pairs[0]);
    } else if (bytesPerPixel == 1) {
        levels = LevelsForPalette(state.palette);
    }
    const auto stride = static_cast<std::uint64_t>(state.rowStride);
    // The last row needs no padding. Checked before any text is written: a
    // stream is read that far to know.
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + picture.width * bytesPerPixel;
    if (needed > window.source.length) {
        return Result::kMalformed;
    }
    Result failure = Result::kMalformed;
    if (window.source.length == kUnknownLength) {
        // A stream ends, for us, where the rows do.
        window.source.length = needed;
        if (WindowBytes(window, needed - 1, 1, failure) == nullptr) {
            return failure;
        }
    }
    ReserveText(sink);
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
            DrawIndexes(indexes, count, levels, pairs.get(), text);
        }
        return indexes != nullptr;
    });
}

Result RenderRle8(ConversionState& state, const Picture& picture, TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    if (state.pixelRows > window.source.length) {
        return Result::kMalformed;
    }
    const std::uint64_t dataSize = window.source.length - state.pixelRows;
    const std::uint64_t pixels = static_cast<std::uint64_t>(picture.width) * picture.rows;
    if (window.source.length != kUnknownLength && pixels > kRle8PixelsPerByte * dataSize + kRle8PixelFloor) {
        return Result::kMalformed;
    }
    // The grid is the one buffer that grows with the picture; a 32-bit
    // process may not be able to address it at all.
    if (pixels > std::numeric_limits<std::size_t>::max()) {
        return Result::kNoMemory;
    }
    auto grid = platform::AllocateArray<char>(static_cast<std::size_t>(pixels));
    if (!grid) {
        return Result::kNoMemory;
    }
    std::fill_n(grid.get(), pixels, ' ');
    Result failure = Result::kMalformed;
    if (!DecodeRle8(window, state.pixelRows, picture.width, picture.rows, CharactersForPalette(state.palette), grid.get(), failure)) {
        return failure;
    }
    ReserveText(sink);
    return DrawRows(picture, kSpanPixels, sink, failure, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
        std::copy_n(grid.get() + row * picture.width + x, count, text);
        return true;
    });
}

}  // namespace

std::uint64_t TextLengthOf(const BitmapHeaders& headers, std::size_t lineEndSize) {
    const BITMAPINFOHEADER& info = headers.infoHeader;
    const auto width = static_cast<std::uint64_t>(info.biWidth > 0 ? info.biWidth : 0);
    return (width + lineEndSize) * static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
}

Result RenderText(ConversionState& state, TextSink& sink, const DrawSettings& settings, DecodeFacts& facts) {
    const BITMAPINFOHEADER& info = state.infoHeader;
    const std::size_t rows = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    facts.sizeChosen = true;
    facts.textWidth = static_cast<std::uint32_t>(info.biWidth > 0 ? info.biWidth : 0);
    facts.textHeight = static_cast<std::uint32_t>(rows);
    if (info.biWidth <= 0 || rows == 0) {
        // No pixels: empty lines whatever the depth.
        ReserveText(sink);
        AppendLineEnds(sink, rows);
        return Finish(sink);
    }
    const bool rle8 = IsRle8(info);
    const bool uncompressed = (info.biBitCount == 8 || info.biBitCount == 24) && info.biCompression == kCompressionNone;
    if (!rle8 && !uncompressed) {
        return Result::kNotDrawn;
    }
    const Picture picture{static_cast<std::size_t>(info.biWidth), rows, info.biHeight < 0, settings.invert};
    return rle8 ? RenderRle8(state, picture, sink) : RenderUncompressed(state, picture, sink);
}

}  // namespace holvane
