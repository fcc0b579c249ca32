#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

// The saved form of one engine's noise profile: an XML element with the attributes "ready",
// "numBins", "sampleRate" and "profile" (the 1025 floats, little-endian, in JUCE's own base-64
// form), in that order. A project file is outside input: reading it is bounded and validated.
namespace NoiseProfileRecord
{
inline constexpr int kNumBins = 1025;
inline constexpr int kProfileBytes = kNumBins * (int) sizeof (float);

using Values = std::array<float, kNumBins>;

struct Contents
{
    Values values {};
    bool ready = false;
    double sampleRate = 0.0; // the rate the bins stand for; 0 when the record gives no usable one
};

// Rates a record may stand for; any other is treated as unknown.
inline constexpr double kMinSampleRate = 8000.0, kMaxSampleRate = 384000.0;

std::unique_ptr<juce::XmlElement> write (const juce::String& tag, const Values& values, bool ready, double sampleRate);

// Reads a record; on any problem writes one "[ZD-9] NoiseProfile restore ..." line and returns
// nothing.
std::optional<Contents> read (const juce::XmlElement& element);

// A profile that stands for `fromRate` mapped onto the bins of `toRate` by frequency: each bin takes
// the magnitude interpolated between the two nearest source bins, and a bin above the source's
// Nyquist frequency takes the source's last bin.
Values resample (const Values& from, double fromRate, double toRate);
} // namespace NoiseProfileRecord
