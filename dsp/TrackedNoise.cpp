#include "dsp/TrackedNoise.h"

#include <algorithm>
#include <cmath>

namespace
{
// A bin's own ratio of profile to learnt power is trusted within this factor of the usual one
// either way; outside it the learn pass saw next to nothing in the bin, or a burst.
constexpr float kRatioReach = 4.0f;

constexpr float kSmallestPower = 1.0e-30f;
constexpr float kLargestChange = 1.0e20f;

void addShifted (const float* __restrict from, float* __restrict to, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        to[k] += from[k];
}
} // namespace

TrackedNoise::TrackedNoise()
{
    for (auto* v : { &profile, &startPower, &startPowerInverse, &startSumsInverse, &steadyPower, &noise, &change, &ownChange,
                     &changeShares, &shareSums })
        v->assign ((size_t) kNumBins, 0.0f);
}

void TrackedNoise::prepare (double sampleRate, int hopSize, int frameSize)
{
    tracker.prepare (sampleRate, hopSize, frameSize);
    steadying = std::exp (-(float) (hopSize / std::max (1.0, sampleRate)) / kSteadySeconds);
    startFromInput();
}

void TrackedNoise::startFrom (const float* learnt, const float* learntPower) noexcept
{
    // The tracker starts from the noise power behind the profile.
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto p = std::isfinite (learnt[k]) ? std::abs (learnt[k]) : 0.0f;
        auto ratio = kProfileOverNoise;
        if (learntPower != nullptr && learntPower[k] > kSmallestPower)
        {
            const auto own = p / std::sqrt (learntPower[k]);
            if (own > kProfileOverNoise / kRatioReach && own < kProfileOverNoise * kRatioReach)
                ratio = own;
        }
        profile[(size_t) k] = p;
        noise[(size_t) k] = p / ratio; // scratch: the tracker's starting magnitudes
        startPower[(size_t) k] = std::max (noise[(size_t) k] * noise[(size_t) k], kSmallestPower);
        startPowerInverse[(size_t) k] = 1.0f / startPower[(size_t) k];
    }
    sumNeighbourhoods (startPower.data(), startSumsInverse.data());
    for (auto& sum : startSumsInverse)
        sum = 1.0f / sum;
    tracker.startFrom (noise.data());
    std::copy (profile.begin(), profile.end(), noise.begin());
    std::fill (change.begin(), change.end(), 1.0f);
    fromProfile = true;
    fresh = true;
}

void TrackedNoise::startFromInput() noexcept
{
    tracker.startFromInput();
    fromProfile = false;
    fresh = true;
}

void TrackedNoise::update (const float* magnitude) noexcept
{
    tracker.update (magnitude);

    const auto* tracked = tracker.getMagnitude();
    const auto a = fresh ? 0.0f : steadying;
    for (int k = 0; k < kNumBins; ++k)
        steadyPower[(size_t) k] = a * steadyPower[(size_t) k] + (1.0f - a) * tracked[k] * tracked[k];
    fresh = false;

    if (fromProfile)
    {
        applyChange();
        return;
    }
    for (int k = 0; k < kNumBins; ++k)
        noise[(size_t) k] = kProfileOverNoise * std::sqrt (steadyPower[(size_t) k]);
}

void TrackedNoise::sumNeighbourhoods (const float* values, float* sums) const noexcept
{
    // Summed directly, not as a running sum, which would carry a loud bin's rounding into quiet
    // ones: one pass over the bins for each place in the neighbourhood, so it vectorises.
    constexpr int firstFull = kChangeReach, lastFull = kNumBins - 1 - kChangeReach;
    std::fill (sums + firstFull, sums + lastFull + 1, 0.0f);
    for (int i = -kChangeReach; i <= kChangeReach; ++i)
        addShifted (values + firstFull + i, sums + firstFull, lastFull - firstFull + 1);
    for (int k = 0; k < kNumBins; k = k + 1 == firstFull ? lastFull + 1 : k + 1)
    {
        auto sum = 0.0f;
        for (int i = std::max (0, k - kChangeReach); i <= std::min (kNumBins - 1, k + kChangeReach); ++i)
            sum += values[i];
        sums[k] = sum;
    }
}

void TrackedNoise::applyChange() noexcept
{
    // A bin's share of its neighbourhood's change is capped at kShareCapDb over the change it was
    // given last frame, so a hum line or a held tone coming up barely lifts the bins around it,
    // while a broad change (a fraction of a decibel per frame) passes whole.
    const auto narrow = std::pow (10.0f, kNarrowChangeDb / 10.0f);
    const auto shareCap = std::pow (10.0f, kShareCapDb / 10.0f);
    {
        const auto* __restrict steady = steadyPower.data();
        const auto* __restrict start = startPower.data();
        const auto* __restrict startInverse = startPowerInverse.data();
        const auto* __restrict given = change.data();
        auto* __restrict own = ownChange.data();
        auto* __restrict shares = changeShares.data();
        for (int k = 0; k < kNumBins; ++k)
        {
            // Held finite: a bin the learn pass saw as digital silence has an inverse of 1e30.
            own[k] = std::min (steady[k] * startInverse[k], kLargestChange);
            shares[k] = std::min (own[k], shareCap * given[k]) * start[k];
        }
    }
    sumNeighbourhoods (changeShares.data(), shareSums.data());

    const auto* __restrict sums = shareSums.data();
    const auto* __restrict startSumInverse = startSumsInverse.data();
    const auto* __restrict own = ownChange.data();
    const auto* __restrict learnt = profile.data();
    auto* __restrict given = change.data();
    auto* __restrict out = noise.data();
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto broad = sums[k] * startSumInverse[k];
        given[k] = own[k] > broad * narrow || own[k] * narrow < broad ? own[k] : broad;
        out[k] = learnt[k] * std::sqrt (given[k]);
    }
}
