#include "dsp/NoiseTracker.h"

#include <algorithm>
#include <cmath>

namespace
{
// "More than noise" is taken as 15 dB over it, with even odds beforehand.
constexpr float kPresentSnr = 31.622777f;
constexpr float kPresenceScale = 1.0f + kPresentSnr;
constexpr float kPresenceExponent = kPresentSnr / (1.0f + kPresentSnr);

// In noise alone |Y|^2 is exponential about the noise power, and the frames taken as present
// (the loud tail) leave (1 - P) |Y|^2 short of it: E[(1 - P) |Y|^2] = 0.774 and E[P] = 0.104 of the
// power, which would settle the estimate 1.1 dB low. Scaling the first term by (1 - 0.104) / 0.774
// makes the expectation the noise power itself, and leaves a bin where sound is present alone.
constexpr float kAbsentShare = 1.1578f;

// In noise alone the lowest smoothed power a bin shows over the warm-up is about this far under
// its mean (measured on white noise through the engine's frames).
constexpr float kMinimumShortfall = 3.5f;

// Smoothed presence above this counts as sound held for a while: the rises are bounded there.
constexpr float kSustainedPresence = 0.5f;

// Below this the estimate is taken as this, so a bin of digital silence can still rise.
constexpr float kSmallestPower = 1.0e-20f;

// The neighbourhood a bin is compared with: 8 bins each way, leaving out the bin and the two
// beside it (a windowed partial spreads over three).
constexpr int kNeighbourReach = 8;
constexpr int kNeighbourGap = 1;

float decibelsToFactor (float db) { return std::pow (10.0f, db / 10.0f); }
} // namespace

NoiseTracker::NoiseTracker()
{
    for (auto* v : { &estimate, &smoothedPresence, &framePower, &smoothedPower, &neighbourhood, &estimateMagnitude })
        v->assign ((size_t) kNumBins, 0.0f);
    prefix.assign ((size_t) kNumBins + 1, 0.0);
}

void NoiseTracker::prepare (double sampleRate, int hopSize, int frameSize)
{
    fillingFrames = std::max (0, frameSize / std::max (1, hopSize) - 1);
    const auto frameSeconds = (float) (hopSize / std::max (1.0, sampleRate));

    // 0.8 for 16 ms frames in the published method: the same time constant at any rate and hop.
    smoothing = std::exp (-frameSeconds / 0.0717f);
    powerSmoothing = std::exp (-frameSeconds / 0.0326f);
    maxRise = decibelsToFactor (kMaxRiseDbPerSecond * frameSeconds);
    narrowRise = decibelsToFactor (kNarrowRiseDbPerSecond * frameSeconds);
    warmUpFrames = std::max (1, (int) std::ceil (kWarmUpSeconds / frameSeconds));
    startFromInput();
}

void NoiseTracker::startFrom (const float* profileMagnitude) noexcept
{
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto m = std::isfinite (profileMagnitude[k]) ? std::abs (profileMagnitude[k]) : 0.0f;
        estimate[(size_t) k] = std::max (m * m, kSmallestPower);
        estimateMagnitude[(size_t) k] = std::sqrt (estimate[(size_t) k]);
    }
    std::fill (smoothedPresence.begin(), smoothedPresence.end(), 0.0f);
    warmUpFramesLeft = 0;
    fillingFramesLeft = 0;
    started = false; // the first frame starts the smoothed power
}

void NoiseTracker::startFromInput() noexcept
{
    std::fill (estimate.begin(), estimate.end(), kSmallestPower);
    std::fill (estimateMagnitude.begin(), estimateMagnitude.end(), std::sqrt (kSmallestPower));
    std::fill (smoothedPresence.begin(), smoothedPresence.end(), 0.0f);
    warmUpFramesLeft = warmUpFrames;
    fillingFramesLeft = fillingFrames;
    started = false;
}

void NoiseTracker::update (const float* magnitude) noexcept
{
    // A bin of digital silence, or one that is not a number, tells nothing of the noise: it keeps
    // its estimate (a muted stretch would otherwise pull the estimate down to nothing).
    bool silent = true;
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto p = magnitude[k] * magnitude[k];
        framePower[(size_t) k] = std::isfinite (p) ? p : 0.0f;
        silent = silent && ! (framePower[(size_t) k] > 0.0f);
    }

    // The frames that follow a start or a silent frame still hold part of the silence, and would
    // read as noise far quieter than it is: they are left out.
    if (silent)
        fillingFramesLeft = fillingFrames;
    if (silent || fillingFramesLeft > 0)
    {
        fillingFramesLeft -= silent ? 0 : 1;
        return;
    }

    if (! started)
        std::copy (framePower.begin(), framePower.end(), smoothedPower.begin());
    else
        for (int k = 0; k < kNumBins; ++k)
            smoothedPower[(size_t) k] = powerSmoothing * smoothedPower[(size_t) k] + (1.0f - powerSmoothing) * framePower[(size_t) k];

    if (warmUpFramesLeft > 0)
    {
        warmUp();
        return;
    }
    started = true;

    measureNeighbourhoods();
    const auto standOut = decibelsToFactor (kStandOutDb);

    for (int k = 0; k < kNumBins; ++k)
    {
        const auto power = framePower[(size_t) k];
        if (! (power > 0.0f))
            continue;

        const auto noise = std::max (estimate[(size_t) k], kSmallestPower);
        auto presence = 1.0f / (1.0f + kPresenceScale * std::exp (-power / noise * kPresenceExponent));
        auto& smoothed = smoothedPresence[(size_t) k];
        smoothed = 0.9f * smoothed + 0.1f * presence;
        if (smoothed > 0.99f)
            presence = std::min (presence, 0.99f);

        const auto expected = kAbsentShare * (1.0f - presence) * power + presence * noise;
        auto next = smoothing * noise + (1.0f - smoothing) * expected;

        // Where sound has been present for a while, the estimate rises only at the bounded rates;
        // in noise alone (presence low) it moves freely, so the bound cannot bias it.
        if (smoothed > kSustainedPresence)
        {
            const auto narrow = smoothedPower[(size_t) k] > standOut * neighbourhood[(size_t) k];
            next = std::min (next, noise * (narrow ? narrowRise : maxRise));
        }
        estimate[(size_t) k] = std::max (next, kSmallestPower);
        estimateMagnitude[(size_t) k] = std::sqrt (estimate[(size_t) k]);
    }
}

void NoiseTracker::warmUp() noexcept
{
    // The estimate holds each bin's lowest smoothed power so far; what is given out is that
    // minimum lifted by its usual shortfall in noise alone.
    const auto first = ! started;
    for (int k = 0; k < kNumBins; ++k)
    {
        if (! (framePower[(size_t) k] > 0.0f) && ! first)
            continue;
        const auto lowest = first ? smoothedPower[(size_t) k] : std::min (estimate[(size_t) k], smoothedPower[(size_t) k]);
        estimate[(size_t) k] = std::max (lowest, kSmallestPower);
    }
    started = true;

    const auto last = --warmUpFramesLeft == 0;
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto lifted = estimate[(size_t) k] * kMinimumShortfall;
        estimateMagnitude[(size_t) k] = std::sqrt (lifted);
        if (last)
            estimate[(size_t) k] = lifted;
    }
}

void NoiseTracker::measureNeighbourhoods() noexcept
{
    // Sums over the smoothed power, in double: the bins span hundreds of dB.
    prefix[0] = 0.0;
    for (int k = 0; k < kNumBins; ++k)
        prefix[(size_t) k + 1] = prefix[(size_t) k] + (double) smoothedPower[(size_t) k];

    const auto sum = [this] (int lo, int hi) { // bins lo..hi, clamped; empty when lo > hi
        lo = std::max (lo, 0);
        hi = std::min (hi, kNumBins - 1);
        return lo > hi ? std::pair { 0.0, 0 } : std::pair { prefix[(size_t) hi + 1] - prefix[(size_t) lo], hi - lo + 1 };
    };

    for (int k = 0; k < kNumBins; ++k)
    {
        const auto below = sum (k - kNeighbourReach, k - kNeighbourGap - 1);
        const auto above = sum (k + kNeighbourGap + 1, k + kNeighbourReach);
        const auto count = below.second + above.second;
        neighbourhood[(size_t) k] = count > 0 ? (float) ((below.first + above.first) / count) : smoothedPower[(size_t) k];
    }
}
