/*
 * Runs a four-band, two-channel cascade of second-order IIR filters. Construction gives every
 * filter an identity design. setBands clamps each band's parameters, designs one coefficient set
 * per band and copies it into both channels' filters in place. processChannel runs the enabled
 * bands in series, sample by sample. reset clears only the filter state. designBand and
 * designFrequency are static, so a design can be computed without an instance.
 */
#include "dsp/ParametricEq.h"

#include <algorithm>

namespace
{
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

// A second-order identity filter. Starting every filter at second order means the first processed
// sample never meets an order change, which would reallocate the filter state on the audio thread.
juce::dsp::IIR::Coefficients<float>::Ptr makeSecondOrderIdentity()
{
    return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}
} // namespace

ParametricEq::ParametricEq()
{
    for (auto& channel : filters)
        for (auto& filter : channel)
            filter = juce::dsp::IIR::Filter<float> (makeSecondOrderIdentity());
}

void ParametricEq::reset() noexcept
{
    for (auto& channel : filters)
        for (auto& filter : channel)
            filter.reset();
}

float ParametricEq::designFrequency (float frequencyHz, double sampleRate) noexcept
{
    const auto nyquistLimit = static_cast<float> (sampleRate * kMaxDesignFrequencyRatio);
    // At 32 kHz the limit is 0.49 × 32000 = 15680 Hz, so a 20 kHz request is designed at 15680 Hz.
    // At 48 kHz the limit is 23520 Hz, so the 20000 Hz clamp governs.
    return juce::jmin (juce::jlimit (20.0f, 20000.0f, frequencyHz), nyquistLimit);
}

ParametricEq::Coefficients ParametricEq::designBand (const Band& band, double sampleRate) noexcept
{
    const auto f = designFrequency (band.frequencyHz, sampleRate);
    const auto q = juce::jlimit (0.1f, 10.0f, band.q);
    const auto gain = juce::Decibels::decibelsToGain (juce::jlimit (-18.0f, 18.0f, band.gainDb));

    switch (band.shape)
    {
        case Shape::highPass: return ArrayCoefficients::makeHighPass (sampleRate, f, q);
        case Shape::lowPass:  return ArrayCoefficients::makeLowPass (sampleRate, f, q);
        // Peak falls through to the shared return, so every path returns. Only the peak design
        // uses the gain.
        case Shape::peak:     break;
    }
    return ArrayCoefficients::makePeakFilter (sampleRate, f, q, gain);
}

void ParametricEq::setBands (const Bands& bands, double sampleRate) noexcept
{
    for (int band = 0; band < kNumBands; ++band)
    {
        const auto coefficients = designBand (bands[(size_t) band], sampleRate);

        // Assigning into the existing objects reuses their storage: no allocation.
        for (auto& channel : filters)
            *channel[(size_t) band].coefficients = coefficients;
    }
}

void ParametricEq::processChannel (int channel, float* samples, int numSamples,
                                   const std::array<bool, kNumBands>& bandEnabled) noexcept
{
    // With no band enabled the samples stay untouched and no filter state advances.
    if (std::none_of (bandEnabled.begin(), bandEnabled.end(), [] (bool on) { return on; }))
        return;

    auto& bandsOfChannel = filters[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        auto y = samples[i];

        // A disabled band's state is frozen, not cleared, so it resumes from where it stopped when
        // enabled again.
        for (int band = 0; band < kNumBands; ++band)
            if (bandEnabled[(size_t) band])
                y = bandsOfChannel[(size_t) band].processSample (y);

        samples[i] = y;
    }
}
