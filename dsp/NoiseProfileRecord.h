#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

// The saved form of one engine's noise profile: an XML element with the attributes "ready",
// "numBins", "sampleRate" and "profile" (the 1025 floats, little-endian, in JUCE's own base-64
// form), in that order, and, when known, "measured": the profile as learnt, before the lift to the
// hearing floor, in the same form. "profile" serves the designed mode and "measured" full band.
// Builds that do not know "measured" read "profile" alone and write it back without it, so the
// two never drift apart. A project file is outside input: reading it is bounded and validated.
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
    std::optional<Values> measured; // before the lift; nothing in records older than full band's switch
};

// Rates a record may stand for; any other is treated as unknown.
inline constexpr double kMinSampleRate = 8000.0, kMaxSampleRate = 384000.0;

// No profile comes near this: learnt magnitudes stay under about 1e10 (the input is held to 1e6, a
// frame's window sums to 1024), and the hearing floor a profile is lifted to tops out at about 2e15
// in the highest bins of the highest rates. A value beyond it is damage, and its square would
// come close to overflowing in the reduction.
inline constexpr float kMaxMagnitude = 1.0e18f;

// What reading a record found: its contents, or what is wrong with its profile.
struct Examined
{
    std::optional<Contents> contents;
    juce::String problem;         // when there are no contents: "bin count mismatch (0 vs 1025)"
    bool binCountWrong = false;   // the record is for another engine, rather than damaged
    juce::String measuredProblem; // a damaged "measured", left out of the contents
};

std::unique_ptr<juce::XmlElement> write (const juce::String& tag, const Values& values, bool ready, double sampleRate,
                                         const std::optional<Values>& measured = std::nullopt);

// Reads a record; on any problem with its profile writes one "[ZD-9] NoiseProfile restore ..."
// line and returns nothing. A damaged "measured" alone is logged and left out: the profile then
// serves both modes, as in a record that never had one.
std::optional<Contents> read (const juce::XmlElement& element);

// The same without a log line, for a caller that reports problems its own way.
Examined examine (const juce::XmlElement& element);

// A profile that stands for `fromRate` mapped onto the bins of `toRate` by frequency: each bin takes
// the magnitude interpolated between the two nearest source bins, and a bin above the source's
// Nyquist frequency takes the source's last bin.
Values resample (const Values& from, double fromRate, double toRate);
} // namespace NoiseProfileRecord
