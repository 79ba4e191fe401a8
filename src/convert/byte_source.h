// Where a bitmap's bytes come from: a file, a descriptor or handle, memory,
// or a caller's callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace holvane {

// Reads up to into.size() bytes at `offset`; `got` says how many arrived,
// which may be fewer than asked at any offset (a short read) and is 0 at
// the end of the data. False on a read error.
using ReadAt = bool (*)(void* context, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got);

// A stream's length: unknown until it ends.
inline constexpr std::uint64_t kUnknownLength = UINT64_MAX;

struct ByteSource {
    std::uint64_t length = 0;  // as measured once, at the start, or kUnknownLength
    ReadAt readAt = nullptr;
    void* context = nullptr;
};

enum class ReadOutcome { kComplete, kEnded, kFailed };

// Fills all of `into` from `offset`, reading again after short reads.
// kEnded when the data ends first (it is shorter than `length` says, or
// shrank), with `got` bytes filled; kFailed on a read error.
ReadOutcome ReadFully(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got);

}  // namespace holvane
