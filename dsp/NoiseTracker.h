#pragma once

#include <vector>

// Follows the noise in each bin from frame to frame, for noise that moves: a fan spinning up, a
// room's air conditioning cycling, hiss that rises with a tape's level.
//
// The method is the speech-presence-probability estimator of Gerkmann and Hendriks (unbiased MMSE
// noise power estimation, 2012): each frame, the probability that a bin holds more than noise is
// read from its power over the current estimate, taking "more than noise" as 15 dB over it; the
// noise periodogram expected under that probability is smoothed into the estimate. It follows
// falls at once and rises within a second or two, and needs no look-ahead.
//
// Sustained sound must not become noise: a held note, a drone or a long vowel looks like noise
// that has stepped up. Two guards keep it out:
// - The estimate never rises faster than kMaxRiseDbPerSecond, and a bin that stands out from its
//   neighbourhood (a partial, not a broad rise of the floor) by kStandOutDb or more rises no
//   faster than kNarrowRiseDbPerSecond. A noise that steps up 10 dB across the spectrum is
//   followed in about 10 / kMaxRiseDbPerSecond seconds; a tone held for 5 s lifts its own bins by
//   at most 5 * kNarrowRiseDbPerSecond dB.
// - Where the presence probability has stayed near 1 (the estimator's own "stagnation"), it is
//   held at 0.99, so the estimate still moves, slowly, rather than locking up under a noise step.
//
// Magnitudes in and out, as the engine keeps its spectra and profiles; powers inside.
class NoiseTracker
{
public:
    static constexpr int kNumBins = 1025;
    static constexpr float kMaxRiseDbPerSecond = 6.0f;
    static constexpr float kNarrowRiseDbPerSecond = 1.5f;
    static constexpr float kStandOutDb = 6.0f;
    static constexpr float kWarmUpSeconds = 1.0f;

    NoiseTracker();

    // Allocates; the rates above are turned into per-frame steps for this rate and hop. The frame
    // size says how many frames after a start or a stretch of digital silence still hold some
    // of the silence (the warm-up leaves them out).
    void prepare (double sampleRate, int hopSize, int frameSize);

    // Follow on from a learnt profile (magnitudes per bin).
    void startFrom (const float* profileMagnitude) noexcept;

    // Nothing learnt: for the first kWarmUpSeconds the estimate is the lowest smoothed power each
    // bin has shown so far (speech at the start does not become noise, since every bin has quieter
    // moments within a second); from then on it is followed as usual.
    void startFromInput() noexcept;

    // One frame's magnitudes; never allocates.
    void update (const float* magnitude) noexcept;

    // The noise the tracker holds now, as magnitudes per bin.
    const float* getMagnitude() const noexcept { return estimateMagnitude.data(); }

    bool isWarmingUp() const noexcept { return warmUpFramesLeft > 0; }

private:
    void warmUp() noexcept;
    void measureNeighbourhoods() noexcept;

    std::vector<float> estimate;         // noise power
    std::vector<float> smoothedPresence; // the presence probability, smoothed over frames
    std::vector<float> framePower, smoothedPower, neighbourhood, estimateMagnitude;
    std::vector<float> runSums; // of the smoothed power over runs of bins, for the neighbourhoods

    float smoothing = 0.8f;         // of the expected noise periodogram into the estimate
    float powerSmoothing = 0.7f;    // of the frame's power, for the warm-up minimum and the neighbourhoods
    float maxRise = 1.0f;           // largest factor the estimate may grow by in one frame
    float narrowRise = 1.0f;        // ...in a bin that stands out from its neighbourhood
    int warmUpFrames = 0, warmUpFramesLeft = 0;
    int fillingFrames = 0, fillingFramesLeft = 0; // frames that may still hold silence
    bool started = false;
};
