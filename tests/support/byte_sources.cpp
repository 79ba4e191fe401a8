/*
 * Serves a MemoryBytes through the ByteSource callback, with the failure and the short reads it
 * asks for.
 */
#include "support/byte_sources.h"

#include <algorithm>

namespace holvane::testing {
namespace {

bool ReadMemory(void* context, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    const MemoryBytes& bytes = *static_cast<const MemoryBytes*>(context);
    got = 0;
    if (offset + into.size() > bytes.failReadsFrom) {
        return false;
    }
    if (offset >= bytes.data.size()) {
        return true;
    }
    // With 10 bytes of data, a read of 4 at offset 8 gets 2; a readLimit of 1 makes that 1.
    got = static_cast<std::size_t>(std::min<std::uint64_t>({into.size(), bytes.readLimit, bytes.data.size() - offset}));
    std::copy_n(bytes.data.begin() + static_cast<std::ptrdiff_t>(offset), got, into.begin());
    return true;
}

}  // namespace

ByteSource SourceOf(MemoryBytes& bytes) { return {bytes.claimedLength, ReadMemory, &bytes}; }

}  // namespace holvane::testing
