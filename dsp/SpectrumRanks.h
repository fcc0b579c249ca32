#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One spectrum's bins 1..1023 put in ascending order of value, with each bin's place in that order
// (its rank). Equal values keep the order of their bins, so every bin has a rank of its own and a
// set of ranks stands for a multiset of values.
class SpectrumRanks
{
public:
    static constexpr int kFirstBin = 1;
    static constexpr int kLastBin = 1023;
    static constexpr int kCount = kLastBin - kFirstBin + 1;

    // Ranks source[1..1023] with a radix sort of the values' bit patterns; allocates nothing. The
    // source must stay unchanged while medians are taken from these ranks.
    void assign (const float* source) noexcept;

    int rankOf (int bin) const noexcept { return rank[(size_t) bin]; }
    float valueAt (int r) const noexcept { return sortedValues[(size_t) r]; }
    const float* getSource() const noexcept { return source; }

    // Changes with every assign, so a user can tell new ranks from the ones it saw last.
    std::uint32_t getGeneration() const noexcept { return generation; }

private:
    const float* source = nullptr;
    std::uint32_t generation = 0;
    std::array<std::uint16_t, kLastBin + 2> rank {};
    std::array<float, kCount> sortedValues {};
    std::array<std::uint32_t, kCount> keys {}, keysScratch {};
    std::array<std::uint16_t, kCount> bins {}, binsScratch {};
};
