#include "convert/text_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "convert/rle8_decoder.h"
#include "convert/pixel_source.h"
#include "convert/row_kernels.h"
#include "holvane/bmp2txt.h"
#include "platform/memory.h"

namespace holvane {
namespace {

// Pixels drawn per call of a kernel; a long row goes in several pieces.
constexpr std::size_t kSpanPixels = 64 * 1024;

struct Picture {
    std::size_t width;  // pixels per row, > 0
    std::size_t rows;   // > 0
    bool topDown;       // stored top row first
};

// The stored row that is drawn as line `line`, counting from the top.
std::size_t StoredRow(const Picture& picture, std::size_t line) {
    return picture.topDown ? line : picture.rows - 1 - line;
}

int Finish(TextSink& sink) {
    return FlushTextSink(sink) ? HOLVANE_TEXT_WRITTEN : HOLVANE_TEXT_NOT_WRITTEN;
}

// Writes every line: `rowPixels(row)` gives a stored row's first byte (null
// when the file does not hold it), `drawSpan(pixels, x, count, text)` draws
// `count` of its pixels from column x.
template <class RowPixels, class DrawSpan>
int DrawRows(const Picture& picture, TextSink& sink, RowPixels rowPixels, DrawSpan drawSpan) {
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const std::uint8_t* pixels = rowPixels(StoredRow(picture, line));
        if (pixels == nullptr) {
            return HOLVANE_BITMAP_MALFORMED;
        }
        for (std::size_t x = 0; x < picture.width; x += kSpanPixels) {
            const std::size_t count = std::min(kSpanPixels, picture.width - x);
            char* text = TextSpace(sink, count);
            if (text == nullptr) {
                return HOLVANE_TEXT_NOT_WRITTEN;
            }
            drawSpan(pixels, x, count, text);
        }
        AppendLineEnd(sink);
    }
    return Finish(sink);
}

int RenderUncompressed(ConversionState& state, const Picture& picture, TextSink& sink) {
    const std::size_t bytesPerPixel = state.infoHeader.biBitCount / 8u;
    const std::size_t rowBytes = picture.width * bytesPerPixel;
    const auto stride = static_cast<std::uint64_t>(state.rowStride);
    // The last row needs no padding. Checked before any text is written.
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + rowBytes;
    if (needed > state.fileLength) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    auto rowPixels = [&](std::size_t row) { return PixelBytes(state, state.pixelRows + row * stride, rowBytes); };
    if (bytesPerPixel == 3) {
        return DrawRows(picture, sink, rowPixels, [](const std::uint8_t* pixels, std::size_t x, std::size_t count, char* text) {
            DrawBgrPixels(pixels + 3 * x, count, text);
        });
    }
    // Two pixels a lookup: 128 KiB of pairs, built once for the picture.
    auto pairs = platform::AllocateArray<IndexPairCharacters>(1);
    if (!pairs) {
        return HOLVANE_NO_MEMORY;
    }
    FillPairCharacters(CharactersForPalette(state.palette), pairs[0]);
    return DrawRows(picture, sink, rowPixels, [&](const std::uint8_t* pixels, std::size_t x, std::size_t count, char* text) {
        DrawIndexedPixels(pixels + x, count, pairs[0], text);
    });
}

int RenderRle8(ConversionState& state, const Picture& picture, TextSink& sink) {
    if (state.pixelRows > state.fileLength) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    const auto dataSize = static_cast<std::size_t>(state.fileLength - state.pixelRows);
    const std::uint64_t pixels = static_cast<std::uint64_t>(picture.width) * picture.rows;
    if (pixels > kRle8PixelsPerByte * dataSize + kRle8PixelFloor) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    if (pixels > std::numeric_limits<std::size_t>::max()) {
        return HOLVANE_NO_MEMORY;
    }
    auto grid = platform::AllocateArray<char>(static_cast<std::size_t>(pixels));
    if (!grid) {
        return HOLVANE_NO_MEMORY;
    }
    const std::uint8_t* data = PixelBytes(state, state.pixelRows, dataSize);
    if (data == nullptr && dataSize > 0) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    std::fill_n(grid.get(), pixels, ' ');
    if (!DecodeRle8(std::span(data, dataSize), picture.width, picture.rows, CharactersForPalette(state.palette), grid.get())) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    auto gridRow = [&](std::size_t row) {
        return reinterpret_cast<const std::uint8_t*>(grid.get() + row * picture.width);
    };
    return DrawRows(picture, sink, gridRow, [](const std::uint8_t* row, std::size_t x, std::size_t count, char* text) {
        std::copy_n(reinterpret_cast<const char*>(row) + x, count, text);
    });
}

}  // namespace

int RenderText(ConversionState& state, TextSink& sink) {
    const BITMAPINFOHEADER& info = state.infoHeader;
    const std::size_t rows = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    if (info.biWidth <= 0 || rows == 0) {
        // No pixels: empty lines whatever the depth.
        AppendLineEnds(sink, rows);
        return Finish(sink);
    }
    const bool rle8 = IsRle8(info);
    const bool uncompressed = (info.biBitCount == 8 || info.biBitCount == 24) && info.biCompression == kCompressionNone;
    if (!rle8 && !uncompressed) {
        return HOLVANE_NOT_DRAWN;
    }
    const Picture picture{static_cast<std::size_t>(info.biWidth), rows, info.biHeight < 0};
    return rle8 ? RenderRle8(state, picture, sink) : RenderUncompressed(state, picture, sink);
}

}  // namespace holvane
