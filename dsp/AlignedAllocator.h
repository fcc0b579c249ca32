#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

// Allocates on 64-byte boundaries, so SIMD code (FFTW's codelets among it) can use aligned loads.
template <typename T, std::size_t Alignment = 64>
struct AlignedAllocator
{
    using value_type = T;

    template <typename U>
    struct rebind
    {
        using other = AlignedAllocator<U, Alignment>;
    };

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator (const AlignedAllocator<U, Alignment>&) noexcept {}

    T* allocate (std::size_t n)
    {
        const auto bytes = (n * sizeof (T) + Alignment - 1) / Alignment * Alignment;
        if (auto* p = allocateAligned (bytes == 0 ? Alignment : bytes))
            return static_cast<T*> (p);
        throw std::bad_alloc();
    }

    void deallocate (T* p, std::size_t) noexcept
    {
#ifdef _WIN32
        _aligned_free (p);
#else
        std::free (p);
#endif
    }

    template <typename U>
    bool operator== (const AlignedAllocator<U, Alignment>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const AlignedAllocator<U, Alignment>&) const noexcept { return false; }

private:
    // Windows' C runtime has no aligned_alloc; its own aligned blocks must go back through _aligned_free.
    static void* allocateAligned (std::size_t bytes) noexcept
    {
#ifdef _WIN32
        return _aligned_malloc (bytes, Alignment);
#else
        return std::aligned_alloc (Alignment, bytes);
#endif
    }
};

using AlignedFloats = std::vector<float, AlignedAllocator<float>>;
