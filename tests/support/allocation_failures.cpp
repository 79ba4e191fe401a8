/*
 * Replaces the global operator new and delete with versions over malloc and free that can be made
 * to fail on demand. A request from a tracked thread first has its size recorded and then uses up
 * one of the permitted allocations. The limit and the largest size are shared by all threads,
 * while the tracking switch belongs to each thread. A limit stays in force until
 * FailAllocationsAfter is called again, with a negative count to lift it.
 */
#include "support/allocation_failures.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace holvane::testing {
namespace {

std::atomic<long> allocationsLeft{-1};
std::atomic<std::size_t> largestAllocation{0};
thread_local bool untracked = false;

bool Permitted(std::size_t bytes) noexcept {
    if (untracked) {
        return true;
    }
    std::size_t largest = largestAllocation.load(std::memory_order_relaxed);
    // A failed exchange reloads the current largest, so the loop ends once this size is stored or
    // another thread has stored one at least as big. Requests refused below are counted too.
    while (bytes > largest && !largestAllocation.compare_exchange_weak(largest, bytes, std::memory_order_relaxed)) {
    }
    long left = allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        // The count stays at zero, so later requests fail as well; going down to -1 would lift the
        // limit.
        if (left == 0) {
            return false;
        }
        if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return true;
}

// malloc(0) may return null, which would look like a failure, so an empty request asks for one
// byte.
void* Allocate(std::size_t bytes) noexcept { return Permitted(bytes) ? std::malloc(bytes == 0 ? 1 : bytes) : nullptr; }

}  // namespace

void FailAllocationsAfter(long permitted) noexcept {
    allocationsLeft.store(permitted < 0 ? -1 : permitted, std::memory_order_relaxed);
}

std::size_t TakeLargestAllocation() noexcept { return largestAllocation.exchange(0, std::memory_order_relaxed); }

void TrackAllocations(bool tracked) noexcept { untracked = !tracked; }

}  // namespace holvane::testing

void* operator new(std::size_t bytes) {
    if (void* memory = holvane::testing::Allocate(bytes)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return holvane::testing::Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return holvane::testing::Allocate(bytes); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
