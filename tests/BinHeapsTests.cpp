// The per-bin heaps the learn pass keeps its quantiles in: replacing the top gives the heap that
// popping and pushing would give, as a set of values with the same top, for both orders.
#include "dsp/BinHeaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace
{
template <typename Compare>
std::vector<float> contents (BinHeaps<Compare>& heaps, int bin)
{
    std::vector<float> values;
    while (! heaps.empty (bin))
        values.push_back (heaps.pop (bin));
    return values; // popped in heap order, so equal heaps give equal lists
}

template <typename Compare>
void replaceTopMatchesPopThenPush()
{
    std::mt19937 random (5);
    std::uniform_int_distribution<int> level (0, 20); // few levels: ties are common
    for (const auto size : { 1, 2, 3, 4, 7, 8, 31, 100 })
        for (int trial = 0; trial < 20; ++trial)
        {
            BinHeaps<Compare> replaced, popped;
            replaced.allocate (3, 128);
            popped.allocate (3, 128);
            for (int i = 0; i < size; ++i)
            {
                const auto v = (float) level (random);
                replaced.push (1, v);
                popped.push (1, v);
            }
            const auto value = (float) level (random);
            replaced.replaceTop (1, value);
            popped.pop (1);
            popped.push (1, value);

            ASSERT_EQ (replaced.size (1), size);
            ASSERT_EQ (replaced.top (1), popped.top (1)) << size;
            ASSERT_EQ (contents (replaced, 1), contents (popped, 1)) << size;
            EXPECT_TRUE (replaced.empty (0) && replaced.empty (2)) << "the other bins are left alone";
        }
}
} // namespace

TEST (BinHeaps, ReplacingTheTopOfAMaxHeapEqualsPopThenPush) { replaceTopMatchesPopThenPush<std::less<float>>(); }

TEST (BinHeaps, ReplacingTheTopOfAMinHeapEqualsPopThenPush) { replaceTopMatchesPopThenPush<std::greater<float>>(); }
