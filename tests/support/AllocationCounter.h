#pragma once

#include <cstddef>

#ifndef ZD9_SANITIZED_BUILD
 #define ZD9_SANITIZED_BUILD 0
#endif

// Counts heap allocations (malloc, calloc, realloc and the aligned forms, which operator new and
// JUCE's HeapBlock both end in) made by the current thread while an instance is alive.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t allocations() const;
    std::size_t largestBytes() const; // the largest single allocation while counting

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};

// False in sanitizer builds, whose allocator cannot be interposed.
bool allocationCountingAvailable();
