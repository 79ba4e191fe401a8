#include "convert/pixel_window.h"

#include <algorithm>

#include "platform/memory.h"

namespace holvane {

bool OpenPixelWindow(PixelWindow& window, const ByteSource& source, std::size_t capacity) {
    window.source = source;
    window.bytes = platform::AllocateArray<std::uint8_t>(capacity);
    window.capacity = window.bytes ? capacity : 0;
    window.size = 0;
    window.start = 0;
    window.readAhead = 0;
    window.readAheadEnd = UINT64_MAX;
    window.forwardOnly = false;
    window.stream = source.length == kUnknownLength;
    return window.bytes != nullptr;
}

const std::uint8_t* MoveWindow(PixelWindow& window, std::uint64_t offset, std::size_t size, Result& failure) {
    const std::uint64_t length = window.source.length;
    if (size > length || offset > length - size || size > window.capacity) {
        failure = Result::kMalformed;
        return nullptr;
    }
    // Bottom-up pictures are drawn from the end of the file backwards: then
    // the window ends where the request ends, so that it covers the rows before.
    const std::uint64_t end = offset + size;
    const std::uint64_t start = offset >= window.start ? offset : end - std::min<std::uint64_t>(end, window.capacity);
    const std::uint64_t aheadEnd = std::max(end, std::min(end + window.readAhead, window.readAheadEnd));
    const std::size_t fill = window.readAhead == 0
                                 ? window.capacity
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(window.capacity, aheadEnd - start));
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(fill, length - start));
    std::size_t got = 0;
    std::uint8_t nothing = 0;  // a buffer all the same, for callbacks that copy into it
    if (window.forwardOnly && window.stream && start > window.start &&
        !window.source.readAt(window.source.context, start, std::span<std::uint8_t>(&nothing, std::size_t{0}), got)) {
        // A read of nothing, which tells the stream it may let go of what
        // came before `start`, failed as any read may.
        window.size = 0;
        failure = Result::kFileNotOpened;
        return nullptr;
    }
    const ReadOutcome outcome = ReadFully(window.source, start, std::span(window.bytes.get(), wanted), got);
    window.start = start;
    window.size = outcome == ReadOutcome::kFailed ? 0 : got;
    if (outcome == ReadOutcome::kFailed) {
        failure = Result::kFileNotOpened;
        return nullptr;
    }
    if (end > start + window.size) {
        failure = Result::kMalformed;
        return nullptr;
    }
    return window.bytes.get() + (offset - start);
}

}  // namespace holvane

namespace holvane {

bool MoveWindowToEnd(PixelWindow& window, std::uint64_t end, Result& failure) {
    // Only a window that ends exactly at end is kept; one reaching past it is filled again, to
    // hold as much as fits before end.
    if (end == 0 || (end > window.start && end <= window.start + window.size && end - window.start == window.size)) {
        return true;
    }
    const std::uint64_t start = end - std::min<std::uint64_t>(end, window.capacity);
    return MoveWindow(window, start, static_cast<std::size_t>(end - start), failure) != nullptr;
}

}  // namespace holvane
