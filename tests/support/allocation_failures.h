// The test programs replace the global operator new and delete, so that any
// chosen allocation of a conversion fails, whatever allocates it.
#pragma once

#include <cstddef>

namespace holvane::testing {

// Lets the next `permitted` allocations succeed and fails every one after
// them; a negative count lifts the limit.
void FailAllocationsAfter(long permitted) noexcept;

// The largest single request since the last call, in bytes; resets it.
std::size_t TakeLargestAllocation() noexcept;

// Whether this thread's allocations count and may be failed; a test's own
// bookkeeping inside a conversion (a sink that keeps the text) turns it off.
void TrackAllocations(bool tracked) noexcept;

}  // namespace holvane::testing
