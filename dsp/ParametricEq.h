#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// The four-band equaliser after the spectral engines: band 1 high-pass or peak, bands 2 and 3
// peak, band 4 low-pass or peak; two channels of second-order IIR filters.
class ParametricEq
{
public:
    static constexpr int kNumChannels = 2;
    static constexpr int kNumBands = 4;

    // Designs stay strictly below Nyquist: at f >= fs/2 the bilinear designs turn unstable
    // (a 20 kHz low-pass at 32 kHz runs to infinity).
    static constexpr double kMaxDesignFrequencyRatio = 0.49;

    enum class Shape
    {
        highPass,
        peak,
        lowPass
    };

    struct Band
    {
        Shape shape = Shape::peak;
        float frequencyHz = 1000.0f;
        float gainDb = 0.0f;
        float q = 1.0f;
    };

    using Bands = std::array<Band, kNumBands>;

    // b0, b1, b2, a0, a1, a2 as the JUCE designs return them (not yet divided by a0).
    using Coefficients = std::array<float, 6>;

    ParametricEq();

    // Clears every filter's state; coefficients stay.
    void reset() noexcept;

    // Recomputes all eight filters' coefficients. Filter states are kept, so a change takes
    // effect at the next sample. Allocates nothing.
    void setBands (const Bands& bands, double sampleRate) noexcept;

    // Runs the enabled bands, in order 1 to 4, over one channel's samples in place.
    void processChannel (int channel, float* samples, int numSamples,
                         const std::array<bool, kNumBands>& bandEnabled) noexcept;

    // The design of one band: parameters clamped to their ranges (20..20000 Hz, Q 0.1..10,
    // gain -18..18 dB) and the frequency kept below Nyquist.
    static Coefficients designBand (const Band& band, double sampleRate) noexcept;

    // The frequency a band is actually designed at.
    static float designFrequency (float frequencyHz, double sampleRate) noexcept;

private:
    std::array<std::array<juce::dsp::IIR::Filter<float>, kNumBands>, kNumChannels> filters;
};
