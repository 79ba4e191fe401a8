/*
 * Keeps a budget of permitted allocations and the largest request seen in two process-wide
 * atomics, which AllocationPermitted updates and the testing functions set or collect.
 */
#include "platform/memory.h"

#include <atomic>

namespace holvane::platform {
namespace {
std::atomic<long> allocationsLeft{-1};
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

bool AllocationPermitted(std::size_t bytes) noexcept {
    std::size_t largest = largestAllocation.load(std::memory_order_relaxed);
    // A failed exchange reloads `largest`, so the loop ends once another thread has recorded a
    // size at least as big.
    while (bytes > largest && !largestAllocation.compare_exchange_weak(largest, bytes, std::memory_order_relaxed)) {
    }
    long left = allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        // A budget of 2 lets two requests through and refuses the third; -1 skips the loop.
        if (left == 0) {
            return false;
        }
        if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return true;
}

bool AllocateBuffer(ByteBuffer& buffer, std::size_t capacity) noexcept {
    buffer.bytes = AllocateArray<std::uint8_t>(capacity);
    buffer.size = 0;
    buffer.capacity = buffer.bytes ? capacity : 0;
    return buffer.bytes != nullptr;
}

std::size_t testing::TakeLargestAllocation() noexcept {
    return largestAllocation.exchange(0, std::memory_order_relaxed);
}

void testing::FailAllocationsAfter(long permitted) noexcept {
    allocationsLeft.store(permitted < 0 ? -1 : permitted, std::memory_order_relaxed);
}

}  // namespace holvane::platform
