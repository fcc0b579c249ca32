/*
 * Builds seeded noise, sine and unit-pulse test signals as float vectors, and measures RMS over
 * any raw sample pointer.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// Small deterministic fixtures shared by the tests.
namespace signals
{
inline std::vector<float> whiteNoise (int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) numSamples);
    for (auto& x : out)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

inline std::vector<float> sine (int numSamples, double frequency, double sampleRate, float amplitude)
{
    std::vector<float> out ((size_t) numSamples);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / sampleRate);
    return out;
}

// Unit pulses every `spacing` samples, the first at `first`.
inline std::vector<float> pulseTrain (int numSamples, int first, int spacing)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    // spacing must be positive. Pulses stop before numSamples, so 10 samples with first 2 and
    // spacing 4 give pulses at 2 and 6.
    for (int i = first; i < numSamples; i += spacing)
        out[(size_t) i] = 1.0f;
    return out;
}

inline double rms (const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    // jmax makes a zero-length input return 0 instead of dividing by zero.
    return std::sqrt (sum / juce::jmax (1, numSamples));
}
} // namespace signals
