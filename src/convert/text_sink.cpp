/*
 * Gathers text in one buffer and passes it to a writer callback in blocks, telling an optional
 * reserver beforehand how much room comes next. A sink is opened, given its buffer, told by
 * ReserveText that the text begins, filled through TextSpace and the line-end functions, and
 * flushed at the end. The first failed write sets `failed`, which holds until the sink is opened
 * again and makes TextSpace answer null.
 */
#include "convert/text_sink.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace holvane {

void OpenTextSink(TextSink& sink, SinkWriter write, void* context, SinkReserver reserve) {
    sink.buffer.reset();
    sink.capacity = 0;
    sink.length = 0;
    sink.used = 0;
    sink.lineEnd = kLineEnd;
    sink.write = write;
    sink.reserve = reserve;
    sink.context = context;
    sink.failed = false;
    sink.reserving = false;
    sink.handed = 0;
    sink.reservedTo = 0;
}

bool AllocateTextBuffer(TextSink& sink, std::uint64_t textLength, bool exact) {
    // At least a few line ends, so that empty lines still go in blocks, and
    // a piece of escapes.
    constexpr std::uint64_t kSmallest = 256;
    // With a length of 0, ReserveAhead returns at once, so the reserver is told nothing of a text
    // whose length is only a bound.
    sink.length = exact ? textLength : 0;
    // A little more than the text can take: writers ask for room for a
    // character's 4 bytes, however many it has.
    constexpr std::uint64_t kSlack = 16;
    // A text of 10 bytes gets 256, one of 1000 gets 1016, and one of 5 MiB gets 1 MiB.
    sink.capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(std::min<std::uint64_t>(textLength, kSinkCapacity) + kSlack, kSmallest, kSinkCapacity));
    sink.buffer = platform::AllocateArray<char>(sink.capacity);
    return sink.buffer != nullptr;
}

namespace {

// Room for the window the text is about to reach, from where it now ends.
void ReserveAhead(TextSink& sink, std::uint64_t end) {
    if (!sink.reserving || sink.reserve == nullptr || end <= sink.reservedTo || sink.reservedTo >= sink.length) {
        return;
    }
    const std::uint64_t to = std::min(sink.length, std::max(end, sink.reservedTo + kReserveWindow));
    // Counted from what the writer has had, not from `reservedTo`, so this must run before
    // `handed` moves on.
    sink.reserve(sink.context, to - sink.handed);
    sink.reservedTo = to;
}

}  // namespace

void ReserveText(TextSink& sink) {
    sink.reserving = true;
    ReserveAhead(sink, 1);
}

char* TextSpace(TextSink& sink, std::size_t count) {
    // A flush starts the buffer over, so space given earlier must be filled before the next call.
    if (sink.capacity - sink.used < count && !FlushTextSink(sink)) {
        return nullptr;
    }
    if (sink.failed || count > sink.capacity) {
        return nullptr;
    }
    char* space = sink.buffer.get() + sink.used;
    sink.used += count;
    return space;
}

void AppendLineEnd(TextSink& sink) {
    const std::span<const char> lineEnd = sink.lineEnd;
    if (char* space = TextSpace(sink, lineEnd.size())) {
        std::copy(lineEnd.begin(), lineEnd.end(), space);
    }
}

void AppendLineEnds(TextSink& sink, std::size_t count) {
    const std::span<const char> lineEnd = sink.lineEnd;
    while (count > 0) {
        // Only whole line ends go in: 256 bytes hold 128 of "\r\n", so 1000 lines take seven full
        // rounds and one of 104.
        const std::size_t lines = std::min(count, sink.capacity / lineEnd.size());
        char* space = TextSpace(sink, lines * lineEnd.size());
        if (space == nullptr) {
            return;
        }
        if (lineEnd.size() == 1) {
            std::memset(space, lineEnd[0], lines);
        } else {
            for (std::size_t line = 0; line < lines; ++line) {
                std::copy(lineEnd.begin(), lineEnd.end(), space + line * lineEnd.size());
            }
        }
        count -= lines;
    }
}

bool FlushTextSink(TextSink& sink) {
    if (!sink.failed && sink.used > 0) {
        ReserveAhead(sink, sink.handed + sink.used);
        sink.failed = !sink.write(sink.context, std::span<const char>(sink.buffer.get(), sink.used));
        sink.handed += sink.used;
    }
    // Emptied after a failure too: the text that could not be written is dropped, not tried again.
    sink.used = 0;
    return !sink.failed;
}

}  // namespace holvane
