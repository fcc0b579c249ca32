#include "dsp/RunningMedian.h"

#include <algorithm>
#include <array>

RunningMedian::RunningMedian() { sorted.reserve (kMaxValues); }

RunningMedian::Window RunningMedian::windowFor (int centre, int halfWidth) noexcept
{
    Window w;
    w.centre = centre;
    w.lo = std::max (kFirstBin, centre - halfWidth);
    w.hi = std::min (centre + halfWidth, kLastBin);
    return w;
}

void RunningMedian::rebuild (const float* source, const Window& window) noexcept
{
    sorted.clear();
    for (int i = window.lo; i <= window.hi; ++i)
        if (window.contains (i) && sorted.size() < (size_t) kMaxValues)
            sorted.push_back (source[i]);
    std::sort (sorted.begin(), sorted.end());
}

namespace
{
// Branch-free binary searches: the data are too unpredictable for a branching search to pay.
template <bool orEqual>
size_t firstAbove (const float* data, size_t n, float x) noexcept
{
    if (n == 0)
        return 0;
    const float* base = data;
    while (n > 1)
    {
        const auto half = n / 2;
        base = (orEqual ? base[half - 1] <= x : base[half - 1] < x) ? base + half : base;
        n -= half;
    }
    return (size_t) (base - data) + ((orEqual ? *base <= x : *base < x) ? 1u : 0u);
}

size_t lowerBound (const std::vector<float>& v, float x) noexcept { return firstAbove<false> (v.data(), v.size(), x); }
size_t upperBound (const std::vector<float>& v, float x) noexcept { return firstAbove<true> (v.data(), v.size(), x); }
} // namespace

bool RunningMedian::replace (float leaving, float entering) noexcept
{
    const auto from = lowerBound (sorted, leaving);
    if (from >= sorted.size() || sorted[from] != leaving)
        return false; // the spectrum changed under us

    // Shift the values between the two places by one and drop the new value in: one move.
    auto* data = sorted.data();
    if (entering >= leaving)
    {
        const auto to = upperBound (sorted, entering) - 1;
        std::copy (data + from + 1, data + to + 1, data + from);
        data[to] = entering;
    }
    else
    {
        const auto to = upperBound (sorted, entering);
        std::copy_backward (data + to, data + from, data + from + 1);
        data[to] = entering;
    }
    return true;
}

bool RunningMedian::update (const float* source, const Window& next) noexcept
{
    // Only bins near the window edges and the two gaps can change membership; everything else is
    // in both windows or in neither. The centre moved by one, so each edge moved by a few bins.
    std::array<int, 32> candidates {};
    size_t count = 0;
    const auto addRange = [&] (int from, int to)
    {
        for (int i = from; i <= to && count < candidates.size(); ++i)
            candidates[count++] = i;
    };
    addRange (std::min (last.lo, next.lo), std::max (last.lo, next.lo));
    addRange (std::min (last.hi, next.hi), std::max (last.hi, next.hi));
    addRange (std::min (last.centre, next.centre) - 1, std::max (last.centre, next.centre) + 1);
    if (count == candidates.size())
        return false;

    std::sort (candidates.begin(), candidates.begin() + (long) count);
    count = (size_t) (std::unique (candidates.begin(), candidates.begin() + (long) count) - candidates.begin());

    std::array<float, 32> leaving {}, entering {};
    size_t numLeaving = 0, numEntering = 0;
    for (size_t c = 0; c < count; ++c)
    {
        const auto i = candidates[c];
        const auto before = last.contains (i), after = next.contains (i);
        if (before && ! after)
            leaving[numLeaving++] = source[i];
        else if (after && ! before)
            entering[numEntering++] = source[i];
    }

    // Pair departures with arrivals, then remove or insert what is left over.
    const auto paired = std::min (numLeaving, numEntering);
    for (size_t p = 0; p < paired; ++p)
        if (! replace (leaving[p], entering[p]))
            return false;

    for (auto p = paired; p < numLeaving; ++p)
    {
        const auto at = lowerBound (sorted, leaving[p]);
        if (at >= sorted.size() || sorted[at] != leaving[p])
            return false;
        sorted.erase (sorted.begin() + (long) at);
    }

    for (auto p = paired; p < numEntering; ++p)
    {
        if (sorted.size() >= (size_t) kMaxValues)
            return false;
        sorted.insert (sorted.begin() + (long) upperBound (sorted, entering[p]), entering[p]);
    }
    return true;
}

float RunningMedian::medianAround (const float* source, int centre, int halfWidth) noexcept
{
    const auto next = windowFor (centre, halfWidth);

    if (source != lastSource || centre != last.centre + 1 || ! update (source, next))
        rebuild (source, next);

    lastSource = source;
    last = next;

    if (sorted.empty())
        return source[centre];
    return sorted[sorted.size() / 2];
}
