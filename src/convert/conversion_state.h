// What loading a bitmap yields, and what drawing it reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/bmp_records.h"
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

struct ConversionState {
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER infoHeader{};  // OS/2 headers widened; fields a header lacks are 0
    std::int32_t rowStride = 0;     // bytes from one stored row to the next
    LOGPALETTE palette{};           // red, green, blue; entries past palNumEntries are black
    platform::ByteBuffer pixelBuffer;  // every byte of the file, as read
    std::size_t pixelRows = 0;         // offset in pixelBuffer of the first stored row
};

}  // namespace holvane
