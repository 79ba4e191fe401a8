// What loading a bitmap yields, and what drawing it reads.
#pragma once

#include <array>
#include <cstdint>

#include "convert/bmp_records.h"
#include "convert/pixel_window.h"
#include "convert/result.h"

namespace holvane {

// Largest width and absolute height accepted.
inline constexpr std::int64_t kMaxDimension = 0xFFFFFF;

// What the headers say; the parser fills this and nothing else.
struct BitmapHeaders {
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER infoHeader{};  // OS/2 headers widened; fields a header lacks are 0
    std::int32_t rowStride = 0;     // bytes from one stored row to the next
    LOGPALETTE palette{};           // red, green, blue; entries past palNumEntries are black
    std::uint64_t pixelRows = 0;    // offset of the first stored row (or the RLE data)
    // Bit fields (compression 3 and 6) as given: red, green, blue, alpha.
    // Read only when every kind is asked for; 0 where none was given.
    std::array<std::uint32_t, 4> masks{};
};

// The headers, and the reader of the pixel bytes: a window over the source
// that moves as the rows are drawn.
struct ConversionState : BitmapHeaders {
    PixelWindow pixelBuffer;
};

inline bool IsRle8(const BITMAPINFOHEADER& info) {
    return info.biBitCount == 8 && info.biCompression == kCompressionRle8;
}

}  // namespace holvane
