// A window over a byte source: the pixel rows, or the RLE data, are read
// through it as they are drawn, so a large picture never sits in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/byte_source.h"
#include "convert/result.h"

namespace holvane {

struct PixelWindow {
    ByteSource source;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;     // bytes held, from `start`
    std::uint64_t start = 0;  // source offset of bytes[0]
    // When not 0, a fill reads no more than this beyond what was asked, nor
    // beyond readAheadEnd: for data whose end is only found as it is read,
    // in a stream, and whose size the headers may give.
    std::size_t readAhead = 0;
    std::uint64_t readAheadEnd = UINT64_MAX;
    // Read front to back: a stream is told, as the window moves on, that
    // the bytes before it will not be asked for again.
    bool forwardOnly = false;
    bool stream = false;  // the source's length was not known when the window opened
};

// A window of `capacity` (> 0) bytes over `source`; false when the memory
// could not be had.
bool OpenPixelWindow(PixelWindow& window, const ByteSource& source, std::size_t capacity);

// Moves the window so that it holds [offset, offset + size); see WindowBytes.
const std::uint8_t* MoveWindow(PixelWindow& window, std::uint64_t offset, std::size_t size, Result& failure);

// Moves the window so that it ends at `end` and holds as much as it can
// before it: for data read forward from offsets that go backwards. False
// with `failure` as for WindowBytes.
bool MoveWindowToEnd(PixelWindow& window, std::uint64_t end, Result& failure);

// Bytes [offset, offset + size) of the source, `size` at most the capacity;
// good until the next call. Null when they cannot be had, with `failure`
// kMalformed when the source does not hold them (it is shorter than they
// need, or it shrank) or kFileNotOpened when a read failed.
inline const std::uint8_t* WindowBytes(PixelWindow& window, std::uint64_t offset, std::size_t size, Result& failure) {
    if (offset >= window.start && size <= window.size && offset - window.start <= window.size - size) {
        return window.bytes.get() + (offset - window.start);
    }
    return MoveWindow(window, offset, size, failure);
}

}  // namespace holvane
