#pragma once

#include "tools/render/formats/SampleStreams.h"
#include "tools/render/learn/NoiseStretches.h"

#include <optional>

// --learn auto in a render: a first pass over the input for the levels of its frames, the choice
// of the stretches that hold its noise alone, and those stretches read and joined for the learn
// pass. Holds the levels only while choosing, and then no more audio than one learn pass hears.
namespace FoundNoise
{
struct Found : NoiseStretches::Choice
{
    juce::AudioBuffer<float> samples; // the ranges one after another, joined by 10 ms crossfades
};

// `progress` runs from 0 to `progressEnd` over the first pass. On a problem returns nothing and
// says what in `error`.
std::optional<Found> find (SampleSource& in, int channels, int length, double rate,
                           const RenderProgress& progress, double progressEnd, juce::String& error);

// What the report says was learnt from: how it was found, the total and every range in seconds.
juce::String describe (const Found& found, double rate);
} // namespace FoundNoise
