#include "convert/text_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "convert/rle8_decoder.h"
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

template <class DrawSpan>
int DrawRows(const Picture& picture, TextSink& sink, DrawSpan drawSpan) {
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const std::size_t row = StoredRow(picture, line);
        for (std::size_t x = 0; x < picture.width; x += kSpanPixels) {
            const std::size_t count = std::min(kSpanPixels, picture.width - x);
            char* text = TextSpace(sink, count);
            if (text == nullptr) {
                return HOLVANE_TEXT_NOT_WRITTEN;
            }
            drawSpan(row, x, count, text);
        }
        AppendLineEnd(sink);
    }
    return Finish(sink);
}

int RenderUncompressed(const ConversionState& state, const Picture& picture, TextSink& sink) {
    const std::size_t bytesPerPixel = state.infoHeader.biBitCount / 8u;
    const std::uint64_t stride = static_cast<std::uint64_t>(state.rowStride);
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + picture.width * bytesPerPixel;
    if (state.pixelRows > state.pixelBuffer.size || needed > state.pixelBuffer.size) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    const std::uint8_t* firstRow = state.pixelBuffer.bytes.get() + state.pixelRows;
    auto pixelsAt = [&](std::size_t row, std::size_t x) {
        return firstRow + row * static_cast<std::size_t>(stride) + x * bytesPerPixel;
    };
    if (bytesPerPixel == 3) {
        return DrawRows(picture, sink, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
            DrawBgrPixels(pixelsAt(row, x), count, text);
        });
    }
    const IndexCharacters characters = CharactersForPalette(state.palette);
    return DrawRows(picture, sink, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
        DrawIndexedPixels(pixelsAt(row, x), count, characters, text);
    });
}

int RenderRle8(const ConversionState& state, const Picture& picture, TextSink& sink) {
    if (state.pixelRows > state.pixelBuffer.size) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    const std::span<const std::uint8_t> data(state.pixelBuffer.bytes.get() + state.pixelRows,
                                             state.pixelBuffer.size - state.pixelRows);
    const std::uint64_t pixels = static_cast<std::uint64_t>(picture.width) * picture.rows;
    if (pixels > kRle8PixelsPerByte * data.size() + kRle8PixelFloor) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    if (pixels > std::numeric_limits<std::size_t>::max()) {
        return HOLVANE_NO_MEMORY;
    }
    auto grid = platform::AllocateArray<char>(static_cast<std::size_t>(pixels));
    if (!grid) {
        return HOLVANE_NO_MEMORY;
    }
    std::fill_n(grid.get(), pixels, ' ');
    if (!DecodeRle8(data, picture.width, picture.rows, CharactersForPalette(state.palette), grid.get())) {
        return HOLVANE_BITMAP_MALFORMED;
    }
    return DrawRows(picture, sink, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
        std::copy_n(grid.get() + row * picture.width + x, count, text);
    });
}

}  // namespace

int RenderText(const ConversionState& state, TextSink& sink) {
    const BITMAPINFOHEADER& info = state.infoHeader;
    const std::size_t rows = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    if (info.biWidth <= 0 || rows == 0) {
        // No pixels: empty lines whatever the depth.
        for (std::size_t line = 0; line < rows; ++line) {
            AppendLineEnd(sink);
        }
        return Finish(sink);
    }
    const bool rle8 = info.biBitCount == 8 && info.biCompression == kCompressionRle8;
    const bool uncompressed = (info.biBitCount == 8 || info.biBitCount == 24) && info.biCompression == kCompressionNone;
    if (!rle8 && !uncompressed) {
        return HOLVANE_NOT_DRAWN;
    }
    const Picture picture{static_cast<std::size_t>(info.biWidth), rows, info.biHeight < 0};
    return rle8 ? RenderRle8(state, picture, sink) : RenderUncompressed(state, picture, sink);
}

}  // namespace holvane
