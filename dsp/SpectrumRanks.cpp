#include "dsp/SpectrumRanks.h"

#include <atomic>
#include <cstring>

namespace
{
// Maps a float's bits to an unsigned key with the same order (negative values reversed below the
// positive ones), so an integer sort orders the values.
std::uint32_t orderedKey (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Shared by every instance, so ranks made by another object at the same address never pass for
// the ones a median saw last.
std::atomic<std::uint32_t> nextGeneration { 1 };
} // namespace

void SpectrumRanks::assign (const float* newSource) noexcept
{
    source = newSource;
    generation = nextGeneration.fetch_add (1, std::memory_order_relaxed);

    // Least-significant-digit radix sort, a byte per pass: stable, so equal values stay in bin order.
    std::array<std::array<std::uint16_t, 256>, 4> counts {};
    for (int i = 0; i < kCount; ++i)
    {
        const auto key = orderedKey (source[kFirstBin + i]);
        keys[(size_t) i] = key;
        bins[(size_t) i] = (std::uint16_t) (kFirstBin + i);
        for (int pass = 0; pass < 4; ++pass)
            ++counts[(size_t) pass][(key >> (8 * pass)) & 0xffu];
    }

    auto* fromKeys = keys.data();
    auto* fromBins = bins.data();
    auto* toKeys = keysScratch.data();
    auto* toBins = binsScratch.data();

    for (int pass = 0; pass < 4; ++pass)
    {
        auto& count = counts[(size_t) pass];
        const auto shift = 8 * pass;
        if (count[(fromKeys[0] >> shift) & 0xffu] == kCount)
            continue; // every key has the same byte here: this pass would change nothing

        std::array<std::uint16_t, 256> start {};
        std::uint16_t total = 0;
        for (size_t b = 0; b < 256; ++b)
        {
            start[b] = total;
            total = (std::uint16_t) (total + count[b]);
        }

        for (int i = 0; i < kCount; ++i)
        {
            const auto at = start[(fromKeys[i] >> shift) & 0xffu]++;
            toKeys[at] = fromKeys[i];
            toBins[at] = fromBins[i];
        }
        std::swap (fromKeys, toKeys);
        std::swap (fromBins, toBins);
    }

    for (int r = 0; r < kCount; ++r)
    {
        const auto bin = fromBins[r];
        rank[bin] = (std::uint16_t) r;
        sortedValues[(size_t) r] = source[bin];
    }
}
