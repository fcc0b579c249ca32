#pragma once

#include <vector>

// The median of a window of a spectrum around a centre bin, leaving out the centre and its two
// neighbours. Moving the centre up by one bin on the same spectrum updates the sorted window (a
// few removals and insertions) instead of sorting it again.
class RunningMedian
{
public:
    static constexpr int kFirstBin = 1;
    static constexpr int kLastBin = 1023;
    static constexpr int kMaxValues = 196; // the widest window: +-96 bins plus margin

    RunningMedian();

    // Median of source[i] for i in [max(1, centre - halfWidth), min(centre + halfWidth, 1023)]
    // without centre - 1, centre and centre + 1: element n/2 of the sorted values (the upper median
    // for even n), or source[centre] when the window is empty. Allocates nothing.
    float medianAround (const float* source, int centre, int halfWidth) noexcept;

private:
    struct Window
    {
        int centre = -1000, lo = 0, hi = -1;
        bool contains (int i) const noexcept { return i >= lo && i <= hi && (i < centre - 1 || i > centre + 1); }
    };

    static Window windowFor (int centre, int halfWidth) noexcept;
    void rebuild (const float* source, const Window& window) noexcept;
    bool update (const float* source, const Window& next) noexcept;
    bool replace (float leaving, float entering) noexcept;

    std::vector<float> sorted;
    const float* lastSource = nullptr;
    Window last;
};
