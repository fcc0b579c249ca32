#include "dsp/NoiseTracker.h"

#include "dsp/SpectralMath.h"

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
// The bins' arrays for one frame's update.
struct Bins
{
    const float* __restrict power;
    const float* __restrict smoothedPower;
    const float* __restrict neighbourhood;
    float* __restrict estimate;
    float* __restrict smoothedPresence;
    float* __restrict magnitude;
};

struct Rates
{
    float smoothing, maxRise, narrowRise, standOut;
};

// One frame's update of every bin, written without branches so the compiler vectorises it: the
// choices are made with 0/1 factors (every value here is finite). A bin whose power is not above
// zero keeps what it had.
void followBins (Bins b, Rates r) noexcept
{
    const auto* __restrict power = b.power;
    const auto* __restrict smoothedPower = b.smoothedPower;
    const auto* __restrict neighbourhood = b.neighbourhood;
    auto* __restrict estimate = b.estimate;
    auto* __restrict smoothedPresence = b.smoothedPresence;
    auto* __restrict magnitude = b.magnitude;

    for (int k = 0; k < NoiseTracker::kNumBins; ++k)
    {
        const auto p = power[k];
        const auto valid = p > 0.0f ? 1.0f : 0.0f;
        const auto noise = std::max (estimate[k], kSmallestPower);

        auto presence = 1.0f / (1.0f + kPresenceScale * spectral::expOfNegative (-p / noise * kPresenceExponent));
        const auto smoothed = 0.9f * smoothedPresence[k] + 0.1f * presence;
        const auto stagnant = smoothed > 0.99f ? 1.0f : 0.0f;
        presence = std::min (presence, 1.99f - stagnant); // held under 0.99 where it has stagnated

        const auto expected = kAbsentShare * (1.0f - presence) * p + presence * noise;
        auto next = r.smoothing * noise + (1.0f - r.smoothing) * expected;

        // Where sound has been present for a while, the estimate rises only at the bounded rates;
        // in noise alone (presence low) it moves freely, so the bound cannot bias it.
        const auto narrow = smoothedPower[k] > r.standOut * neighbourhood[k] ? 1.0f : 0.0f;
        const auto sustained = smoothed > kSustainedPresence ? 1.0f : 0.0f;
        const auto bound = noise * (r.maxRise + narrow * (r.narrowRise - r.maxRise));
        next = std::min (next, bound + (1.0f - sustained) * 1.0e38f);
        next = std::max (next, kSmallestPower);

        smoothedPresence[k] += valid * (smoothed - smoothedPresence[k]);
        estimate[k] += valid * (next - estimate[k]);
        magnitude[k] = std::sqrt (estimate[k]);
    }
}
} // namespace

NoiseTracker::NoiseTracker()
{
    for (auto* v : { &estimate, &smoothedPresence, &framePower, &smoothedPower, &neighbourhood, &estimateMagnitude })
        v->assign ((size_t) kNumBins, 0.0f);
    runSums.assign ((size_t) kNumBins, 0.0f);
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
    followBins ({ framePower.data(), smoothedPower.data(), neighbourhood.data(), estimate.data(), smoothedPresence.data(),
                  estimateMagnitude.data() },
                { smoothing, maxRise, narrowRise, decibelsToFactor (kStandOutDb) });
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
    // Each side's run of kNeighbourReach - kNeighbourGap bins is summed directly (a running sum
    // would carry the error of a loud bin far into quiet ones: the bins span hundreds of dB).
    constexpr int run = kNeighbourReach - kNeighbourGap;
    constexpr int firstFull = kNeighbourReach, lastFull = kNumBins - 1 - kNeighbourReach;
    const auto* __restrict p = smoothedPower.data();
    auto* __restrict sums = runSums.data(); // sums[j]: bins j .. j + run - 1, one pass per place in the run
    constexpr int runs = kNumBins - run + 1;
    std::fill (sums, sums + runs, 0.0f);
    for (int i = 0; i < run; ++i)
        for (int j = 0; j < runs; ++j)
            sums[j] += p[j + i];

    auto* __restrict out = neighbourhood.data();
    constexpr auto inverseCount = 1.0f / (2 * run);
    for (int k = firstFull; k <= lastFull; ++k)
        out[k] = (sums[k - kNeighbourReach] + sums[k + kNeighbourGap + 1]) * inverseCount;

    // The bins near either end have fewer neighbours on one side.
    for (int k = 0; k < kNumBins; k = k + 1 == firstFull ? lastFull + 1 : k + 1)
    {
        auto sum = 0.0f;
        auto count = 0;
        for (int i = std::max (0, k - kNeighbourReach); i <= std::min (kNumBins - 1, k + kNeighbourReach); ++i)
            if (std::abs (i - k) > kNeighbourGap)
            {
                sum += p[i];
                ++count;
            }
        out[k] = count > 0 ? sum / (float) count : p[k];
    }
}
