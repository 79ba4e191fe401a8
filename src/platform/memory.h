// Every buffer of the conversion is allocated here, so that exhausted
// memory becomes a null pointer, and so a result, never an exception.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace holvane::platform {

// Uninitialised storage for `count` items, or null when it could not be had.
template <class T>
std::unique_ptr<T[]> AllocateArray(std::size_t count) noexcept {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace holvane::platform
