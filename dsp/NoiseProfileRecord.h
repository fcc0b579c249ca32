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
};

std::unique_ptr<juce::XmlElement> write (const juce::String& tag, const Values& values, bool ready, double sampleRate);

// Reads a record; on any problem writes one "[ZD-9] NoiseProfile restore ..." line and returns
// nothing.
std::optional<Contents> read (const juce::XmlElement& element);
} // namespace NoiseProfileRecord
