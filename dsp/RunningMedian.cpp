#include "dsp/RunningMedian.h"

#include <algorithm>

namespace
{
// Set bits per byte, and the position of the n-th set bit of each byte: counting bits a byte at a
// time needs no popcount instruction, which the baseline x86-64 target lacks.
struct ByteTables
{
    std::array<std::uint8_t, 256> bitCount {};
    std::array<std::array<std::uint8_t, 8>, 256> nthBit {};

    constexpr ByteTables()
    {
        for (int b = 0; b < 256; ++b)
        {
            int n = 0;
            for (int i = 0; i < 8; ++i)
                if ((b >> i) & 1)
                    nthBit[(size_t) b][(size_t) n++] = (std::uint8_t) i;
            bitCount[(size_t) b] = (std::uint8_t) n;
        }
    }
};

constexpr ByteTables byteTables;
} // namespace

RunningMedian::Window RunningMedian::windowFor (int centre, int halfWidth) noexcept
{
    Window w;
    w.centre = centre;
    w.lo = std::max (SpectrumRanks::kFirstBin, centre - halfWidth);
    w.hi = std::min (centre + halfWidth, SpectrumRanks::kLastBin);
    return w;
}

void RunningMedian::insert (int rank) noexcept
{
    const auto word = (size_t) (rank >> 6);
    const auto mask = std::uint64_t { 1 } << (rank & 63);
    if ((bits[word] & mask) == 0)
        flip (rank, true);
}

void RunningMedian::remove (int rank) noexcept
{
    const auto word = (size_t) (rank >> 6);
    const auto mask = std::uint64_t { 1 } << (rank & 63);
    if ((bits[word] & mask) != 0)
        flip (rank, false);
}

void RunningMedian::flip (int rank, bool entering) noexcept
{
    const auto word = (size_t) (rank >> 6);
    bits[word] ^= std::uint64_t { 1 } << (rank & 63);
    const auto change = entering ? 1 : -1;
    count += change;

    if (medianRank >= 0 && count > 0)
    {
        // Whether the rank lies below the median is a coin toss: a select, not a branch.
        below += rank < medianRank ? change : 0;
        if (rank == medianRank)
            pointerLost (rank);
    }
    else
    {
        medianRank = count == 0 ? -1 : rank; // the last one out, or the first one in
        below = 0;
    }
}

void RunningMedian::pointerLost (int removedRank) noexcept
{
    // The next one up has the same set ranks below it; failing that, the next one down.
    medianRank = nextSetFrom (removedRank);
    if (medianRank < 0)
    {
        medianRank = previousSetFrom (removedRank);
        --below;
    }
}

int RunningMedian::nextSetFrom (int rank) const noexcept
{
    if (rank >= kWords * 64)
        return -1;
    auto word = rank >> 6;
    auto value = bits[(size_t) word] & (~std::uint64_t { 0 } << (rank & 63));
    while (value == 0)
    {
        if (++word == kWords)
            return -1;
        value = bits[(size_t) word];
    }
    return word * 64 + __builtin_ctzll (value);
}

int RunningMedian::previousSetFrom (int rank) const noexcept
{
    if (rank < 0)
        return -1;
    auto word = rank >> 6;
    const auto bit = rank & 63;
    auto value = bits[(size_t) word] & (bit == 63 ? ~std::uint64_t { 0 } : (std::uint64_t { 2 } << bit) - 1);
    while (value == 0)
    {
        if (--word < 0)
            return -1;
        value = bits[(size_t) word];
    }
    return word * 64 + 63 - __builtin_clzll (value);
}

void RunningMedian::moveMedianTo (int index) noexcept
{
    while (below < index)
    {
        medianRank = nextSetFrom (medianRank + 1);
        ++below;
    }
    while (below > index)
    {
        medianRank = previousSetFrom (medianRank - 1);
        --below;
    }
}

int RunningMedian::select (int index) const noexcept
{
    int word = 0;
    while (index >= wordCounts[(size_t) word])
        index -= wordCounts[(size_t) word++];

    auto value = bits[(size_t) word];
    int base = word * 64;
    for (;;)
    {
        const auto byte = (size_t) (value & 0xffu);
        const auto inByte = byteTables.bitCount[byte];
        if (index < inByte)
            return base + byteTables.nthBit[byte][(size_t) index];
        index -= inByte;
        value >>= 8;
        base += 8;
    }
}

void RunningMedian::rebuild (const SpectrumRanks& ranks, const Window& window) noexcept
{
    bits.fill (0);
    wordCounts.fill (0);
    count = 0;
    medianRank = -1;
    for (int i = window.lo; i <= window.hi; ++i)
        if (window.contains (i))
        {
            const auto rank = ranks.rankOf (i);
            const auto word = (size_t) (rank >> 6);
            bits[word] |= std::uint64_t { 1 } << (rank & 63);
            ++wordCounts[word];
            ++count;
        }
    if (count > 0)
    {
        medianRank = select (count / 2);
        below = count / 2;
    }
}

bool RunningMedian::update (const SpectrumRanks& ranks, const Window& next) noexcept
{
    const auto c = last.centre; // next.centre is c + 1
    const auto lowEdge = std::max (last.lo, next.lo), highEdge = std::min (last.hi, next.hi);

    if (lowEdge <= c - 1 && highEdge >= c + 2)
    {
        // The usual step: both gaps lie inside both ranges, clear of the edges that move. c - 1
        // leaves the gap, c + 2 enters it, and each edge gains or loses the bins it moved over.
        flip (ranks.rankOf (c - 1), true);
        flip (ranks.rankOf (c + 2), false);
        for (int i = last.lo; i < next.lo; ++i)
            flip (ranks.rankOf (i), false);
        for (int i = next.lo; i < last.lo; ++i)
            flip (ranks.rankOf (i), true);
        for (int i = last.hi + 1; i <= next.hi; ++i)
            flip (ranks.rankOf (i), true);
        for (int i = next.hi + 1; i <= last.hi; ++i)
            flip (ranks.rankOf (i), false);
        return true;
    }

    // Narrow or jumping windows: only bins between the old and new edges, and around the two gaps,
    // can change membership. insert and remove do nothing twice, so a bin in two ranges is harmless.
    const int ranges[3][2] = { { std::min (last.lo, next.lo), std::max (last.lo, next.lo) },
                               { std::min (last.hi, next.hi), std::max (last.hi, next.hi) },
                               { c - 1, c + 2 } };

    int work = 0;
    for (const auto& r : ranges)
        work += r[1] - r[0] + 1;
    if (work > 64)
        return false; // the window jumped: a rebuild is no dearer

    for (const auto& r : ranges)
        for (int i = std::max (r[0], SpectrumRanks::kFirstBin); i <= std::min (r[1], SpectrumRanks::kLastBin); ++i)
        {
            const auto before = last.contains (i), after = next.contains (i);
            if (before && ! after)
                remove (ranks.rankOf (i));
            else if (after && ! before)
                insert (ranks.rankOf (i));
        }
    return true;
}

float RunningMedian::medianAround (const SpectrumRanks& ranks, int centre, int halfWidth) noexcept
{
    const auto next = windowFor (centre, halfWidth);
    const auto sameRanks = &ranks == lastRanks && ranks.getGeneration() == lastGeneration;

    if (! sameRanks || centre != last.centre + 1 || ! update (ranks, next))
        rebuild (ranks, next);

    lastRanks = &ranks;
    lastGeneration = ranks.getGeneration();
    last = next;

    if (count == 0)
        return ranks.getSource()[centre];
    moveMedianTo (count / 2);
    return ranks.valueAt (medianRank);
}
