#pragma once

#include <algorithm>
#include <memory>
#include <vector>

// One heap of floats per spectrum bin, all in a single block of memory with a fixed capacity per
// bin. Allocated once (one allocation instead of one per bin, and pages are only touched as the
// heaps fill); emptying keeps the storage. `Compare` orders it as std::push_heap does: std::less
// gives a max-heap, std::greater a min-heap.
template <typename Compare>
class BinHeaps
{
public:
    // Empties every heap and gives each room for `perBin` values. Allocates.
    void allocate (int bins, int perBin)
    {
        storage.reset (new float[(size_t) bins * (size_t) perBin]);
        sizes.assign ((size_t) bins, 0);
        capacityPerBin = perBin;
    }

    // Frees the storage; allocate() must come before the next push.
    void release()
    {
        storage.reset();
        std::vector<int>().swap (sizes);
        capacityPerBin = 0;
    }

    int capacity() const noexcept { return capacityPerBin; }
    void clear() noexcept { std::fill (sizes.begin(), sizes.end(), 0); }

    int size (int bin) const noexcept { return sizes[(size_t) bin]; }
    bool empty (int bin) const noexcept { return sizes[(size_t) bin] == 0; }
    float top (int bin) const noexcept { return begin (bin)[0]; }

    // The caller keeps every heap within its capacity; a push beyond it is ignored.
    void push (int bin, float value) noexcept
    {
        auto& n = sizes[(size_t) bin];
        if (n >= capacityPerBin)
            return;
        auto* first = begin (bin);
        first[n++] = value;
        std::push_heap (first, first + n, Compare());
    }

    float pop (int bin) noexcept
    {
        auto& n = sizes[(size_t) bin];
        auto* first = begin (bin);
        std::pop_heap (first, first + n, Compare());
        return first[--n];
    }

    // Puts `value` in place of the top and restores the order (what pop then push would give, as
    // a set of values, in one walk down instead of two). The heap must not be empty.
    void replaceTop (int bin, float value) noexcept
    {
        const auto n = sizes[(size_t) bin];
        auto* first = begin (bin);
        const Compare before;
        int hole = 0;
        for (;;)
        {
            auto child = 2 * hole + 1;
            if (child >= n)
                break;
            if (child + 1 < n && before (first[child], first[child + 1]))
                ++child;
            if (! before (value, first[child]))
                break;
            first[hole] = first[child];
            hole = child;
        }
        first[hole] = value;
    }

private:
    float* begin (int bin) const noexcept { return storage.get() + (size_t) bin * (size_t) capacityPerBin; }

    std::unique_ptr<float[]> storage;
    std::vector<int> sizes;
    int capacityPerBin = 0;
};
