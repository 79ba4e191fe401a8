// A stream (a pipe, a FIFO) read only as far as its reader asks, each byte
// kept until the reader lets it go, so that it can go back to earlier
// offsets: in memory up to kHeldInMemory, past that in a file without a
// name (platform::CreateSpool).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform.h"

namespace bmp2txt {

inline constexpr std::uint64_t kHeldInMemory = std::uint64_t{64} << 20;

struct Spool {
    platform::Native stream = platform::kNoFile;
    std::deque<std::unique_ptr<char[]>> blocks;  // in memory: the stream's blocks from `first` on
    std::uint64_t first = 0;                     // the block index of blocks.front()
    platform::UniqueFile file;                   // once more was held: every byte from fileStart on
    std::uint64_t fileStart = 0;
    std::unique_ptr<char[]> buffer;              // bytes on their way to the file
    std::uint64_t stored = 0;                    // bytes read from the stream
    bool ended = false;
    bool holding = false;                        // the failure was keeping, not reading
    platform::SystemError error = 0;
};

// The first block is had at once (std::bad_alloc when it cannot be).
void StartSpool(platform::Native stream, Spool& spool);

// A holvane_read_at over the spool (its context a Spool): a read of
// nothing at an offset lets go of every byte before it.
int ReadSpooled(void* context, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got);

}  // namespace bmp2txt
