#include "convert/bitmap_loader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "convert/bitmap_parser.h"
#include "convert/pixel_source.h"
#include "platform/files.h"

namespace holvane {

LoadStatus ReadBitmapFile(const platform::NativePath& path, ConversionState& state) {
    ConversionState loaded;
    if (!platform::OpenInputFile(path, loaded.bitmap)) {
        return kFileNotOpened;
    }
    // The headers first, so that a file that is no bitmap costs no buffer.
    std::array<std::uint8_t, kHeadBytes> head;
    std::size_t headSize = 0;
    const auto headWanted = static_cast<std::size_t>(std::min<std::uint64_t>(loaded.bitmap.length, head.size()));
    if (!platform::ReadInputAt(loaded.bitmap, 0, std::span(head).first(headWanted), headSize)) {
        return kFileNotOpened;
    }
    const LoadStatus status = ParseBitmapHeaders(std::span(head).first(headSize), loaded.bitmap.length, loaded);
    if (status != kLoaded) {
        return status;
    }
    // The rows are read as they are drawn, through one window: a large
    // picture never sits in memory whole.
    if (!platform::AllocateBuffer(loaded.pixelBuffer, PixelWindowCapacity(loaded))) {
        return kNoBuffer;
    }
    state = std::move(loaded);
    return kLoaded;
}

LoadStatus LoadBitmapFromMemory(std::span<const std::uint8_t> file, ConversionState& state) {
    ConversionState loaded;
    const LoadStatus status =
        ParseBitmapHeaders(file.first(std::min(file.size(), kHeadBytes)), file.size(), loaded);
    if (status != kLoaded) {
        return status;
    }
    if (!platform::AllocateBuffer(loaded.pixelBuffer, std::max<std::size_t>(file.size(), 1))) {
        return kNoBuffer;
    }
    std::copy(file.begin(), file.end(), loaded.pixelBuffer.bytes.get());
    loaded.pixelBuffer.size = file.size();
    state = std::move(loaded);
    return kLoaded;
}

}  // namespace holvane
