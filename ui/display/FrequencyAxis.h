#pragma once

#include <cmath>

// The displays' axes. Frequency is logarithmic from 20 Hz at the left edge to about 20 kHz at the
// right (the constant is 6.90776, a touch under ln 1000); the EQ gain axis spans +-18 dB over half
// the height each way, 0 dB at h/2 + 0.5.
namespace axis
{
constexpr float kLogSpan = 6.90776f;
constexpr float kGainSpanDb = 18.0f;

inline float frequencyToX (float frequency, float width)
{
    return std::log (std::fmax (frequency, 20.0f) / 20.0f) / kLogSpan * width;
}

inline float xToFrequency (float x, float width) { return 20.0f * std::exp (x / width * kLogSpan); }

inline float gainToY (float gainDb, float height) { return height / 2.0f - gainDb / kGainSpanDb * height / 2.0f + 0.5f; }

inline float yToGain (float y, float height) { return (height / 2.0f + 0.5f - y) * kGainSpanDb / (height / 2.0f); }
} // namespace axis
