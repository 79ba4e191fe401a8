// What loading a bitmap yields, and what drawing it reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/bmp_records.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace holvane {

// Loader statuses. The values are part of the library's results.
using LoadStatus = int;
inline constexpr LoadStatus kFileNotOpened = 1;
inline constexpr LoadStatus kMalformed = 2;
inline constexpr LoadStatus kNotBmp = 4;
inline constexpr LoadStatus kUnsupportedBitCount = 5;
inline constexpr LoadStatus kNoBuffer = 6;
inline constexpr LoadStatus kLoaded = 7;

// Largest width and absolute height accepted.
inline constexpr std::int64_t kMaxDimension = 0xFFFFFF;

inline bool IsRle8(const BITMAPINFOHEADER& info) {
    return info.biBitCount == 8 && info.biCompression == kCompressionRle8;
}

struct ConversionState {
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER infoHeader{};  // OS/2 headers widened; fields a header lacks are 0
    std::int32_t rowStride = 0;     // bytes from one stored row to the next
    LOGPALETTE palette{};           // red, green, blue; entries past palNumEntries are black
    std::uint64_t fileLength = 0;   // as measured when the file was opened
    std::uint64_t pixelRows = 0;    // file offset of the first stored row

    // The file's bytes: all of them for a bitmap loaded from memory; for one
    // read from a file, a window that moves over the rows as they are drawn.
    platform::ByteBuffer pixelBuffer;
    std::uint64_t pixelBufferStart = 0;  // file offset of pixelBuffer's first byte
    platform::InputFile bitmap;          // open while the window reads from it
};

}  // namespace holvane
