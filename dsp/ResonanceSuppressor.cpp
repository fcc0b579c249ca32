#include "dsp/ResonanceSuppressor.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kTargetRatio = 1.2f;     // a peak is pulled down to this ratio over its envelope
constexpr float kFullWeightRatio = 1.5f; // ...with full weight from this ratio up
constexpr float kLowFade = 0.794f;       // the range fades in over a third of an octave below low
constexpr float kHighFade = 1.26f;       // ...and out over a third of an octave above high
constexpr float kMaxCut = 0.1f;          // never more than 20 dB

// 1 inside [low, high], fading linearly to 0 at 0.794 low and 1.26 high.
float rangeWeight (float f, float low, float high) noexcept
{
    if (f <= kLowFade * low || f >= kHighFade * high)
        return 0.0f;
    if (f >= low && f <= high)
        return 1.0f;
    if (f < low)
        return (f - kLowFade * low) / (low - kLowFade * low + 1.0e-6f);
    return 1.0f - (f - high) / (kHighFade * high - high + 1.0e-6f);
}
} // namespace

ResonanceSuppressor::ResonanceSuppressor()
    : medianHalfWidth ((size_t) kNumBins, 3), smoothedGain ((size_t) kNumBins, 1.0f), ratio ((size_t) kNumBins, 0.0f),
      contrast ((size_t) kNumBins, 0.0f), envelope ((size_t) kNumBins, 0.0f), scratch ((size_t) kNumBins, 0.0f)
{
}

void ResonanceSuppressor::prepare (double newSampleRate)
{
    sampleRate = juce::jmax (1.0, newSampleRate);
    const auto c = -(float) kHopSize / (float) sampleRate;
    attackCoef = std::exp (c / 0.0715f);
    releaseCoef = std::exp (c / 0.139f);

    // The narrow window is about +-20 % of the bin's frequency, 3 to 48 bins each way.
    for (int k = 0; k < kNumBins; ++k)
        medianHalfWidth[(size_t) k] = juce::jlimit (3, 48, (int) ((float) k * 0.2f));

    reset();
}

void ResonanceSuppressor::reset() { std::fill (smoothedGain.begin(), smoothedGain.end(), 1.0f); }

void ResonanceSuppressor::measureContrast (const float* source) noexcept
{
    ranks.assign (source);
    for (int k = 1; k < kNumBins - 1; ++k)
    {
        const auto w = medianHalfWidth[(size_t) k];
        const auto narrow = narrowMedian.medianAround (ranks, k, w);
        const auto wide = wideMedian.medianAround (ranks, k, juce::jmin (2 * w, 96));
        contrast[(size_t) k] = (wide - narrow) / (wide + 1.0e-10f);
        envelope[(size_t) k] = narrow;
    }
    contrast[0] = contrast[kNumBins - 1] = 0.0f;
}

void ResonanceSuppressor::process (const float* magnitude, const float* profile, const Settings& settings,
                                   float transient, float* spectrum) noexcept
{
    // With a profile, resonances are judged against the noise floor's shape.
    const float* source = magnitude;
    if (profile != nullptr)
    {
        for (int k = 0; k < kNumBins; ++k)
            ratio[(size_t) k] = magnitude[k] / (profile[k] + 1.0e-10f);
        source = ratio.data();
    }

    measureContrast (source);

    // How unusual a bin's contrast is, against the whole spectrum: its median and 90th percentile.
    std::copy (contrast.begin(), contrast.end(), scratch.begin());
    const auto median = scratch.begin() + 512, p90 = scratch.begin() + 922;
    std::nth_element (scratch.begin(), median, scratch.end());
    std::nth_element (median + 1, p90, scratch.end());
    const auto m = juce::jmax (0.2f, *median);
    const auto spread = juce::jmax (0.1f, juce::jmax (m + 0.4f, *p90) - m);

    const auto binHz = (float) sampleRate / (float) kFrameSize;

    for (int j = 1; j < kNumBins - 1; ++j)
    {
        auto& smoothed = smoothedGain[(size_t) j];

        if (profile != nullptr && 1.5f * profile[j] > magnitude[j])
        {
            // Noise-dominated: relax towards no change.
            const auto c = smoothed > 1.0f ? attackCoef : releaseCoef;
            smoothed = c * smoothed + (1.0f - c);
        }
        else
        {
            const auto d = source[j] / (envelope[(size_t) j] + 1.0e-10f);
            const auto f = juce::jlimit (0.0f, 1.0f, (contrast[(size_t) j] - m) / spread);

            float target = 1.0f;
            if (d > kTargetRatio)
            {
                const auto emphasis = juce::jlimit (0.0f, 1.0f, (d - kTargetRatio) / (kFullWeightRatio - kTargetRatio));
                const auto weight = rangeWeight ((float) j * binHz, settings.lowHz, settings.highHz);
                const auto k = std::pow (d / kTargetRatio, weight * settings.strength * f * emphasis);
                target = juce::jmax (kMaxCut, 1.0f / k);
            }

            const auto c = smoothed > target ? attackCoef : releaseCoef;
            smoothed = (1.0f - c) * target + c * smoothed;
        }

        const auto applied = smoothed * (1.0f - transient) + transient;
        spectrum[2 * j] *= applied;
        spectrum[2 * j + 1] *= applied;
    }
}
