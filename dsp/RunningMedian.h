#pragma once

#include "dsp/SpectrumRanks.h"

#include <array>
#include <cstdint>

// The median of a window of a spectrum around a centre bin, leaving out the centre and its two
// neighbours. The window is kept as a set of the spectrum's ranks (one bit per bin's rank), so the
// median is a selection among set bits, and moving the centre up by one bin only sets and clears
// the few bits at the window's edges and around its gap. The median's rank is kept with the count
// of set bits below it, so after such a step it moves over a few set bits instead of being
// selected again from the start.
class RunningMedian
{
public:
    // Median of source[i] for i in [max(1, centre - halfWidth), min(centre + halfWidth, 1023)]
    // without centre - 1, centre and centre + 1, where source is the spectrum that `ranks` ranked:
    // element n/2 of the sorted values (the upper median for even n), or source[centre] when the
    // window is empty. Allocates nothing.
    float medianAround (const SpectrumRanks& ranks, int centre, int halfWidth) noexcept;

private:
    struct Window
    {
        int centre = -1000, lo = 0, hi = -1;
        bool contains (int i) const noexcept { return i >= lo && i <= hi && (i < centre - 1 || i > centre + 1); }
    };

    static constexpr int kWords = 16; // 1024 bits, one per rank

    static Window windowFor (int centre, int halfWidth) noexcept;
    void rebuild (const SpectrumRanks& ranks, const Window& window) noexcept;
    bool update (const SpectrumRanks& ranks, const Window& next) noexcept;
    void insert (int rank) noexcept;
    void remove (int rank) noexcept;
    void flip (int rank, bool entering) noexcept; // for a rank known to be outside (entering) or inside
    int select (int index) const noexcept; // the rank of the index-th set bit, counted from 0 (after a rebuild)
    int nextSetFrom (int rank) const noexcept; // the lowest set rank >= rank, or -1
    int previousSetFrom (int rank) const noexcept; // the highest set rank <= rank, or -1
    void pointerLost (int removedRank) noexcept; // the median's own rank was just cleared
    void moveMedianTo (int index) noexcept;

    std::array<std::uint64_t, kWords> bits {};
    std::array<int, kWords> wordCounts {}; // set bits per word as a rebuild leaves them: select runs only then
    int count = 0;
    int medianRank = -1; // a set rank while count > 0
    int below = 0;       // set ranks below medianRank

    const SpectrumRanks* lastRanks = nullptr;
    std::uint32_t lastGeneration = 0;
    Window last;
};
