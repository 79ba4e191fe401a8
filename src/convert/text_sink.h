// A block buffer between the renderer and wherever the text goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace holvane {

// The line end Bitmap2Txt writes: what a "\n" becomes in a text stream on
// this platform.
#if defined(_WIN32)
inline constexpr std::span<const char> kLineEnd{"\r\n", 2};
#else
inline constexpr std::span<const char> kLineEnd{"\n", 1};
#endif

// Blocks of 1 MiB: fewer, larger writes, yet small enough to stay in cache.
inline constexpr std::size_t kSinkCapacity = 1 << 20;

// Stores a block of text; false when it could not be stored.
using SinkWriter = bool (*)(void* context, std::span<const char> bytes);

// Told, when the text's length is known, how much of it comes next from
// where it now ends: a file may set that room aside. It is told a window at
// a time (kReserveWindow), so that a run stopped midway holds no room for
// what it never wrote. A hint: it cannot fail.
using SinkReserver = void (*)(void* context, std::uint64_t bytes);
inline constexpr std::uint64_t kReserveWindow = std::uint64_t{8} << 20;

struct TextSink {
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::uint64_t length = 0;  // the whole text's, as AllocateTextBuffer was told; 0: not known
    std::size_t used = 0;
    std::span<const char> lineEnd = kLineEnd;
    SinkWriter write = nullptr;
    SinkReserver reserve = nullptr;
    void* context = nullptr;
    bool failed = false;
    bool reserving = false;        // the text has begun: room may be set aside
    std::uint64_t handed = 0;      // bytes handed to the writer
    std::uint64_t reservedTo = 0;  // room set aside up to here
};

// Where the text goes; no buffer yet. Lines end in kLineEnd.
void OpenTextSink(TextSink& sink, SinkWriter write, void* context, SinkReserver reserve = nullptr);

// The buffer, had only once the bitmap is known to be one, and no larger
// than a text of at most `textLength` bytes needs (a small picture costs no
// 1 MiB); `exact` when that is the text's very length, which the reserver
// is then told. False when the memory could not be had.
bool AllocateTextBuffer(TextSink& sink, std::uint64_t textLength, bool exact = true);

// The text begins: from now on the reserver, if there is one, is told of
// the room each window of it needs, as the text reaches it.
void ReserveText(TextSink& sink);

// Room for `count` characters (at most the capacity) at the end of the
// text, or null once a write has failed. The caller fills them all.
char* TextSpace(TextSink& sink, std::size_t count);

// Gives back the last `unused` bytes of the space TextSpace gave: for
// writers that ask for the most they may need.
inline void ReturnTextSpace(TextSink& sink, std::size_t unused) { sink.used -= unused; }

void AppendLineEnd(TextSink& sink);

// `count` line ends in a row, written a buffer at a time.
void AppendLineEnds(TextSink& sink, std::size_t count);

// Hands the rest of the buffer to the writer; false if any write failed.
bool FlushTextSink(TextSink& sink);

}  // namespace holvane
