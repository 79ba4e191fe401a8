#include "convert/pixel_source.h"

#include <algorithm>

namespace holvane {
namespace {
constexpr std::uint64_t kMinimumWindow = 128 << 10;
}

std::size_t PixelWindowCapacity(const ConversionState& state) {
    const std::uint64_t available = state.fileLength > state.pixelRows ? state.fileLength - state.pixelRows : 0;
    const std::uint64_t longestPiece = IsRle8(state.infoHeader) ? available : static_cast<std::uint64_t>(state.rowStride);
    // Never more than the file holds; never 0, so that a window always exists.
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(std::max(longestPiece, kMinimumWindow), available)));
}

const std::uint8_t* PixelBytes(ConversionState& state, std::uint64_t offset, std::size_t size) {
    if (size > state.fileLength || offset > state.fileLength - size) {
        return nullptr;
    }
    platform::ByteBuffer& window = state.pixelBuffer;
    const std::uint64_t start = state.pixelBufferStart;
    if (offset >= start && offset + size <= start + window.size) {
        return window.bytes.get() + (offset - start);
    }
    if (!state.bitmap.file || size > window.capacity) {
        return nullptr;
    }
    // Bottom-up pictures are drawn from the end of the file backwards: then
    // the window ends where the request ends, so that it covers the rows before.
    const std::uint64_t newStart =
        offset >= start ? offset : offset + size - std::min<std::uint64_t>(offset + size, window.capacity);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(window.capacity, state.fileLength - newStart));
    std::size_t received = 0;
    const bool read = platform::ReadInputAt(state.bitmap, newStart, std::span(window.bytes.get(), wanted), received);
    state.pixelBufferStart = newStart;
    window.size = read ? received : 0;
    if (offset + size > newStart + window.size) {
        return nullptr;
    }
    return window.bytes.get() + (offset - newStart);
}

}  // namespace holvane
