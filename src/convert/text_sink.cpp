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
}

bool AllocateTextBuffer(TextSink& sink, std::uint64_t textLength, bool exact) {
    // At least a few line ends, so that empty lines still go in blocks, and
    // a piece of escapes.
    constexpr std::uint64_t kSmallest = 256;
    sink.length = exact ? textLength : 0;
    sink.capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(textLength, kSmallest, kSinkCapacity));
    sink.buffer = platform::AllocateArray<char>(sink.capacity);
    return sink.buffer != nullptr;
}

void ReserveText(TextSink& sink) {
    if (sink.reserve != nullptr && sink.length > 0) {
        sink.reserve(sink.context, sink.length);
    }
}

char* TextSpace(TextSink& sink, std::size_t count) {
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
        sink.failed = !sink.write(sink.context, std::span<const char>(sink.buffer.get(), sink.used));
    }
    sink.used = 0;
    return !sink.failed;
}

}  // namespace holvane
