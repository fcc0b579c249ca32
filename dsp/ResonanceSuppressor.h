#pragma once

#include "dsp/RunningMedian.h"

#include <vector>

// Pulls narrow spectral peaks down towards their local median envelope. How hard depends on how
// far a bin stands out, the user's strength, a frequency range with third-octave fades, and how
// unusual the bin's neighbourhood contrast is for the whole spectrum. Gains are smoothed per bin
// over frames (faster falling than rising); bins 0 and 1024 are never touched.
class ResonanceSuppressor
{
public:
    static constexpr int kNumBins = 1025;
    static constexpr int kFrameSize = 2048;
    static constexpr int kHopSize = 512;

    struct Settings
    {
        float strength = 0.0f; // 0..1
        float lowHz = 200.0f, highHz = 8000.0f;
    };

    ResonanceSuppressor();

    void prepare (double sampleRate);
    void reset(); // smoothed gains back to 1

    // `magnitude` is this frame's, `profile` the noise profile or nullptr when none is ready
    // (detection then uses magnitude over profile); the gains scale the interleaved `spectrum`.
    void process (const float* magnitude, const float* profile, const Settings& settings, float transient,
                  float* spectrum) noexcept;

    const std::vector<float>& getSmoothedGains() const noexcept { return smoothedGain; }
    float getAttackCoefficient() const noexcept { return attackCoef; }
    float getReleaseCoefficient() const noexcept { return releaseCoef; }

private:
    void measureContrast (const float* source) noexcept;

    double sampleRate = 44100.0;
    float attackCoef = 0.85f;  // gain falling, 0.0715 s
    float releaseCoef = 0.92f; // gain rising, 0.139 s

    std::vector<int> medianHalfWidth;
    std::vector<float> smoothedGain, ratio, contrast, envelope, scratch;
    SpectrumRanks ranks; // the frame's detection source, ranked once for both medians
    RunningMedian narrowMedian, wideMedian;
};
