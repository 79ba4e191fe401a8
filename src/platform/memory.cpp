#include "platform/memory.h"

#include <atomic>

namespace holvane::platform {
namespace {
std::atomic<long> allocationsLeft{-1};
}

bool AllocationPermitted() noexcept {
    long left = allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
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

void testing::FailAllocationsAfter(long permitted) noexcept {
    allocationsLeft.store(permitted < 0 ? -1 : permitted, std::memory_order_relaxed);
}

}  // namespace holvane::platform
