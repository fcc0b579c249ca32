#include "dsp/TrackedNoise.h"

#include <algorithm>
#include <cmath>

namespace
{
// A bin's own ratio of profile to learnt power is trusted within this factor of the usual one
// either way; outside it the learn pass saw next to nothing in the bin, or a burst.
constexpr float kRatioReach = 4.0f;

constexpr float kSmallestPower = 1.0e-30f;
} // namespace

TrackedNoise::TrackedNoise()
{
    for (auto* v : { &profile, &startPower, &steadyPower, &noise, &change, &ownChange })
        v->assign ((size_t) kNumBins, 0.0f);
    for (auto* v : { &startSums, &steadySums })
        v->assign ((size_t) kNumBins + 1, 0.0);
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
        startSums[(size_t) k + 1] = startSums[(size_t) k] + (double) startPower[(size_t) k];
    }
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

void TrackedNoise::applyChange() noexcept
{
    // A bin's share of its neighbourhood's change is capped at kShareCapDb over the change it was
    // given last frame, so a hum line or a held tone coming up barely lifts the bins around it,
    // while a broad change (a fraction of a decibel per frame) passes whole.
    const auto narrow = std::pow (10.0f, kNarrowChangeDb / 10.0f);
    const auto shareCap = std::pow (10.0f, kShareCapDb / 10.0f);
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto own = steadyPower[(size_t) k] / startPower[(size_t) k];
        ownChange[(size_t) k] = own;
        const auto share = std::min (own, shareCap * change[(size_t) k]);
        steadySums[(size_t) k + 1] = steadySums[(size_t) k] + (double) (share * startPower[(size_t) k]);
    }

    for (int k = 0; k < kNumBins; ++k)
    {
        const auto lo = (size_t) std::max (0, k - kChangeReach);
        const auto hi = (size_t) std::min (kNumBins - 1, k + kChangeReach) + 1;
        const auto broad = (float) ((steadySums[hi] - steadySums[lo]) / (startSums[hi] - startSums[lo]));
        const auto own = ownChange[(size_t) k];
        change[(size_t) k] = own > broad * narrow || own * narrow < broad ? own : broad;
        noise[(size_t) k] = profile[(size_t) k] * std::sqrt (change[(size_t) k]);
    }
}
