#pragma once

#include "dsp/NoiseTracker.h"

#include <vector>

// The noise Track Noise reduces against, at a learnt profile's scale.
//
// The tracker follows each bin's mean noise power, while a learnt profile stands where the learn
// pass put it (a low quantile of the smoothed power, scaled by the noise's stability). So the
// tracked noise is given out as the change since the start applied to the profile: where the
// noise holds still the profile comes out as learnt, with its precision, and where it moves the
// profile moves with it.
//
// The change is read over a neighbourhood of bins (a broad drift, a swell, a tilt), smoothed over
// kSteadySeconds, so the tracker's frame-to-frame wander does not reach the reduction; a bin
// whose own change parts from its neighbourhood's by kNarrowChangeDb or more (a hum line coming
// or going) takes its own.
//
// With nothing learnt the tracked power itself is given out, scaled as a learn pass scales a
// profile of steady broadband noise.
class TrackedNoise
{
public:
    static constexpr int kNumBins = NoiseTracker::kNumBins;
    static constexpr float kSteadySeconds = 0.3f;
    static constexpr float kNarrowChangeDb = 6.0f;
    static constexpr int kChangeReach = 8; // bins each way
    static constexpr float kShareCapDb = 3.0f;

    // A learnt profile over the root of the mean noise power, as the learn pass leaves it on
    // steady broadband noise (measured on white noise).
    static constexpr float kProfileOverNoise = 1.12f;

    TrackedNoise();

    // Allocates.
    void prepare (double sampleRate, int hopSize, int frameSize);

    // Follow on from a learnt profile (magnitudes). `learntPower`, when known, is the mean noise
    // power the learn pass saw in each bin; without it (a restored profile) the usual ratio of a
    // profile to the noise power stands in.
    void startFrom (const float* profile, const float* learntPower) noexcept;

    // Nothing learnt: follow the input from its first frame (see NoiseTracker::startFromInput).
    void startFromInput() noexcept;

    // One frame's magnitudes; never allocates.
    void update (const float* magnitude) noexcept;

    // The noise to reduce against now, as magnitudes per bin.
    const float* getMagnitude() const noexcept { return noise.data(); }

private:
    void applyChange() noexcept;
    void sumNeighbourhoods (const float* values, float* sums) const noexcept; // each bin's, kChangeReach each way

    NoiseTracker tracker;
    std::vector<float> profile, startPower, startPowerInverse, steadyPower, noise;
    std::vector<float> startSumsInverse; // of the neighbourhoods' start power
    std::vector<float> change, ownChange; // power ratios to the start: given out, and each bin's own
    std::vector<float> changeShares, shareSums; // scratch
    float steadying = 0.0f;
    bool fromProfile = false, fresh = true;
};
