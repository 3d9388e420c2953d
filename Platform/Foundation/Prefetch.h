#pragma once

#include <cstddef>

// A loop over tens of thousands of objects scattered over the heap otherwise waits for each one's cache misses in
// turn; asked for a few iterations ahead of their use, the misses overlap.
namespace foundation {

// The cache line holding `address`.
inline void prefetch(const void *address)
{
    __builtin_prefetch(address);
}

// The first `bytes` of a shared object made with std::make_shared, and its counts, which lie just before it.
inline void prefetchSharedObject(const void *object, std::size_t bytes)
{
    if (!object)
        return;
    constexpr std::size_t lineBytes = 64;
    constexpr std::size_t sharedCountBytes = 16;
    const char *start = static_cast<const char *>(object) - sharedCountBytes;
    for (std::size_t offset = 0; offset < bytes + sharedCountBytes; offset += lineBytes)
        __builtin_prefetch(start + offset);
}

} // namespace foundation
