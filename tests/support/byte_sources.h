// Byte sources for tests and fuzzing: bytes in memory, and the faults a file
// can show (a failed read, short reads, a length that no longer holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "convert/byte_source.h"

namespace holvane::testing {

struct MemoryBytes {
    std::span<const std::uint8_t> data;
    // What the source says its length is; reads past the data find its end,
    // as in a file that shrank after it was measured.
    std::uint64_t claimedLength = 0;
    // A read that reaches this offset fails, as on a bad disk block.
    std::uint64_t failReadsFrom = std::numeric_limits<std::uint64_t>::max();
    // No read delivers more than this, as a pipe or a network file may.
    std::size_t readLimit = std::numeric_limits<std::size_t>::max();
};

// A source over `bytes`, which must outlive it.
ByteSource SourceOf(MemoryBytes& bytes);

// The usual case: `data` as it is, its own length.
inline MemoryBytes Unchanged(std::span<const std::uint8_t> data) { return {data, data.size()}; }

}  // namespace holvane::testing
