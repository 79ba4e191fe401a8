#include "convert/bitmap_loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "convert/bitmap_parser.h"
#include "platform/files.h"

namespace holvane {
namespace {

// Room for every byte of the file, with `head` (its first bytes) copied in.
LoadStatus AllocatePixelBuffer(std::uint64_t length, std::span<const std::uint8_t> head,
                               platform::ByteBuffer& buffer) {
    if (length > std::numeric_limits<std::size_t>::max()) {
        return kNoBuffer;
    }
    buffer.bytes = platform::AllocateArray<std::uint8_t>(static_cast<std::size_t>(length));
    if (!buffer.bytes) {
        return kNoBuffer;
    }
    std::memcpy(buffer.bytes.get(), head.data(), head.size());
    buffer.size = head.size();
    return kLoaded;
}

}  // namespace

LoadStatus ReadBitmapFile(const platform::NativePath& path, ConversionState& state) {
    platform::InputFile input;
    if (!platform::OpenInputFile(path, input)) {
        return kFileNotOpened;
    }
    // The headers first, so that a file that is no bitmap costs no buffer.
    std::array<std::uint8_t, kHeadBytes> head;
    std::size_t headSize = 0;
    const std::size_t headWanted = static_cast<std::size_t>(std::min<std::uint64_t>(input.length, head.size()));
    if (!platform::ReadInput(input, std::span(head).first(headWanted), headSize)) {
        return kFileNotOpened;
    }
    const std::span<const std::uint8_t> headBytes(head.data(), headSize);
    ConversionState loaded;
    LoadStatus status = ParseBitmapHeaders(headBytes, input.length, loaded);
    if (status != kLoaded) {
        return status;
    }
    platform::ByteBuffer buffer;
    status = AllocatePixelBuffer(input.length, headBytes, buffer);
    if (status != kLoaded) {
        return status;
    }
    // The rest in one read; a file that shrank since it was opened gives less.
    std::size_t rest = 0;
    if (headSize == headWanted &&
        !platform::ReadInput(input, std::span(buffer.bytes.get() + headSize, static_cast<std::size_t>(input.length) - headSize), rest)) {
        return kFileNotOpened;
    }
    buffer.size += rest;
    loaded.pixelBuffer = std::move(buffer);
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
    if (AllocatePixelBuffer(file.size(), file, loaded.pixelBuffer) != kLoaded) {
        return kNoBuffer;
    }
    state = std::move(loaded);
    return kLoaded;
}

}  // namespace holvane
