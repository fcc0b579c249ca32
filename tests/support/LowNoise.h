#pragma once

#include "support/Signals.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Noise with most of its energy at the bottom of the spectrum, as on tape and vinyl transfers and
// location recordings: brown noise (rumble), 50 Hz mains hum with two harmonics, and a little hiss.
namespace signals
{
inline std::vector<float> brownNoise (int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) numSamples);
    double state = 0.0;
    for (auto& x : out)
    {
        state = 0.998 * state + (2.0 * random.nextDouble() - 1.0); // leaky, so it never drifts off
        x = amplitude * (float) state * 0.06f;
    }
    return out;
}

inline std::vector<float> rumbleHumAndHiss (int numSamples, double sampleRate, juce::int64 seed)
{
    auto out = brownNoise (numSamples, 0.05f, seed);
    const auto hiss = whiteNoise (numSamples, 0.002f, seed + 1);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto hum = 0.02 * std::sin (juce::MathConstants<double>::twoPi * 50.0 * t)
                       + 0.008 * std::sin (juce::MathConstants<double>::twoPi * 100.0 * t + 0.3)
                       + 0.004 * std::sin (juce::MathConstants<double>::twoPi * 150.0 * t + 1.1);
        out[i] += (float) hum + hiss[i];
    }
    return out;
}

// FNV-1a over the bit patterns of the samples.
inline std::uint64_t hashSamples (const std::vector<std::vector<float>>& channels, std::uint64_t hash = 14695981039346656037ull)
{
    for (const auto& channel : channels)
        for (const auto x : channel)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    return hash;
}
} // namespace signals
