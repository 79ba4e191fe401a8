#include "spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace bmp2txt {
namespace {

using platform::kBlock;

std::uint64_t HeldFrom(const Spool& spool) { return spool.file ? spool.fileStart : spool.first * kBlock; }

bool HoldingFailed(Spool& spool, platform::SystemError error) {
    spool.error = error;
    spool.holding = true;
    return false;
}

// More than memory should hold: every block held goes to a file, and the
// stream's later bytes after them.
bool MoveToFile(Spool& spool) {
    spool.file = platform::CreateSpool();
    if (!spool.file) {
        return HoldingFailed(spool, platform::LastError());
    }
    spool.fileStart = spool.first * kBlock;
    for (std::size_t k = 0; k < spool.blocks.size(); ++k) {
        const std::uint64_t start = spool.fileStart + k * kBlock;
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, spool.stored - start));
        if (!platform::WriteAll(platform::Raw(spool.file), spool.blocks[k].get(), size)) {
            return HoldingFailed(spool, platform::LastError());
        }
    }
    spool.buffer = std::move(spool.blocks.front());
    spool.blocks.clear();
    return true;
}

// Where the next bytes from the stream go, at most `wanted` of them: the
// last block while it has room, else a new one, or the file.
char* RoomFor(Spool& spool, std::size_t& wanted) {
    const std::uint64_t end = (spool.first + spool.blocks.size()) * kBlock;
    const bool full = !spool.file && spool.stored == end;
    if (full && (spool.blocks.size() + 1) * kBlock > kHeldInMemory && !MoveToFile(spool)) {
        return nullptr;
    }
    if (spool.file) {
        wanted = std::min(wanted, kBlock);
        return spool.buffer.get();
    }
    if (full) {
        try {
            spool.blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        } catch (const std::bad_alloc&) {
            HoldingFailed(spool, ENOMEM);
            return nullptr;
        }
    }
    const std::size_t used = static_cast<std::size_t>(spool.stored % kBlock);
    wanted = std::min(wanted, kBlock - used);
    return spool.blocks.back().get() + used;
}

// Reads the next bytes of the stream, at most `wanted`, into the spool.
bool SpoolMore(Spool& spool, std::size_t wanted) {
    char* room = RoomFor(spool, wanted);
    if (room == nullptr) {
        return false;
    }
    std::size_t got = 0;
    if (!platform::ReadStream(spool.stream, room, wanted, got)) {
        spool.error = platform::LastError();
        return false;
    }
    if (got == 0) {
        spool.ended = true;
        return true;
    }
    if (spool.file && !platform::WriteAll(platform::Raw(spool.file), room, got)) {
        return HoldingFailed(spool, platform::LastError());
    }
    spool.stored += got;
    return true;
}

// Every byte before `offset` is let go (in memory; a file keeps its bytes,
// as only a picture read backwards fills one).
void LetGo(Spool& spool, std::uint64_t offset) {
    while (!spool.file && !spool.blocks.empty() && (spool.first + 1) * kBlock <= offset &&
           (spool.first + 1) * kBlock <= spool.stored) {
        spool.blocks.pop_front();
        ++spool.first;  // with none left, `stored` is where the popped block ended
    }
}

bool CopyHeld(Spool& spool, std::uint64_t offset, char* buffer, std::size_t size) {
    if (spool.file) {
        std::size_t got = 0;
        if (!platform::ReadAt(platform::Raw(spool.file), offset - spool.fileStart, buffer, size, got) || got != size) {
            return HoldingFailed(spool, got != size ? EIO : platform::LastError());
        }
        return true;
    }
    while (size > 0) {
        const std::uint64_t block = offset / kBlock;
        const std::size_t at = static_cast<std::size_t>(offset % kBlock);
        const std::size_t piece = std::min(size, kBlock - at);
        std::memcpy(buffer, spool.blocks[static_cast<std::size_t>(block - spool.first)].get() + at, piece);
        buffer += piece;
        offset += piece;
        size -= piece;
    }
    return true;
}

}  // namespace

void StartSpool(platform::Native stream, Spool& spool) {
    spool.stream = stream;
    spool.blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
}

int ReadSpooled(void* context, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
    Spool& spool = *static_cast<Spool*>(context);
    *got = 0;
    if (size == 0) {
        LetGo(spool, offset);
        return 0;
    }
    if (offset < HeldFrom(spool)) {
        HoldingFailed(spool, EINVAL);  // let go of already: the reader broke its word
        return 1;
    }
    // Only what is held, when some of it is (a short read is fine): a
    // writer holding its pipe open after a few bytes gets its answer.
    while (!spool.ended && spool.stored <= offset) {
        // Exactly what is asked, so that nothing past the bitmap's end is taken from the stream.
        const std::uint64_t wanted = offset + size - spool.stored;
        if (!SpoolMore(spool, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kBlock)))) {
            return 1;
        }
    }
    if (offset >= spool.stored) {
        return 0;  // the stream ends before it
    }
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(size, spool.stored - offset));
    if (!CopyHeld(spool, offset, static_cast<char*>(buffer), available)) {
        return 1;
    }
    *got = available;
    return 0;
}

}  // namespace bmp2txt
