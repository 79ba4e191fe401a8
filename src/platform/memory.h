// Every allocation of the conversion goes through here, so that memory
// exhaustion becomes a result, never an exception, and tests can fail any
// chosen allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace holvane::platform {

// Counts the request of `bytes` and says whether it may go ahead.
bool AllocationPermitted(std::size_t bytes) noexcept;

// Uninitialised storage for count items, or null when memory could not be had.
template <class T>
std::unique_ptr<T[]> AllocateArray(std::size_t count) noexcept {
    if (!AllocationPermitted(count * sizeof(T))) {
        return nullptr;
    }
    try {
        return std::make_unique_for_overwrite<T[]>(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

struct ByteBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;      // bytes in use
    std::size_t capacity = 0;  // bytes allocated
};

// A buffer of `capacity` bytes, none in use; false when memory could not be had.
bool AllocateBuffer(ByteBuffer& buffer, std::size_t capacity) noexcept;

namespace testing {
// Lets the next `permitted` allocations succeed and fails every one after
// them; a negative count lifts the limit.
void FailAllocationsAfter(long permitted) noexcept;

// The largest single request since the last call, in bytes; resets it.
std::size_t TakeLargestAllocation() noexcept;
}  // namespace testing

}  // namespace holvane::platform
