#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

// glibc lets a program interpose the allocator by defining these functions itself. Counting here,
// rather than in operator new, also catches JUCE's HeapBlock, which calls malloc directly.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t largestAllocation = 0;

// Set ZD9_TRAP_COUNTED_ALLOCATIONS=1 to stop in a debugger at the first counted allocation.
bool trapCountedAllocations()
{
    static const bool trap = std::getenv ("ZD9_TRAP_COUNTED_ALLOCATIONS") != nullptr;
    return trap;
}

[[maybe_unused]] inline void noteAllocation (std::size_t bytes) // unused in sanitizer builds
{
    if (counting)
    {
        ++allocationCount;
        largestAllocation = bytes > largestAllocation ? bytes : largestAllocation;
        if (trapCountedAllocations())
            __builtin_trap();
    }
}
} // namespace

#if ! ZD9_SANITIZED_BUILD // the sanitizers bring their own allocator
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    noteAllocation (size);
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation (size);
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}
#endif

bool allocationCountingAvailable() { return ! ZD9_SANITIZED_BUILD; }

ScopedAllocationCount::ScopedAllocationCount() : startCount (allocationCount), wasCounting (counting)
{
    counting = true;
    largestAllocation = 0;
}

ScopedAllocationCount::~ScopedAllocationCount() { counting = wasCounting; }

std::size_t ScopedAllocationCount::allocations() const { return allocationCount - startCount; }

std::size_t ScopedAllocationCount::largestBytes() const { return largestAllocation; }
