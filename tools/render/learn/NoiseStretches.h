#pragma once

#include "tools/render/learn/FrameLevels.h"

#include <vector>

// Finds where a recording holds its noise alone, from the levels of its frames (FrameLevels):
// offline, so every frame is judged against the whole file.
//
// A frame that holds a steady tone (FrameLevels::holdsTone) never holds noise alone, however
// steady its level. Each band's level is taken as a running median, which passes over clicks. In
// each band the noise floor is a low percentile of that level over the other frames (noise sits
// under the signal, and is there all the time). A frame holds noise alone when its bands sit on
// average within a few dB of their floors and none far above, and it is not one of a few frames
// in a row that stand out (a short sound the median passed over); consecutive such frames,
// trimmed at both ends, make a stretch. The longest stretches are taken first, up to what one
// learn pass hears. When together they are too short, the recording has no usable pause, and its
// quietest half-second pieces without a tone are taken instead: the choice says so. When every
// audible frame holds a tone, nothing is chosen.
namespace NoiseStretches
{
struct Choice
{
    std::vector<juce::Range<int>> ranges; // sample positions, in time order, not overlapping
    bool fallback = false;                // no pause qualified: the quietest pieces instead
    bool steadyTone = false;              // no ranges: every audible frame holds a steady tone
};

// `length` is the recording's length in samples. No ranges only when every frame is silent or
// holds a steady tone (FrameLevels::holdsTone).
Choice choose (const FrameLevels& levels, int length);
} // namespace NoiseStretches
