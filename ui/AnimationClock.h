#pragma once

#include <juce_core/juce_core.h>

// The millisecond counter the animations are drawn from. Tests and the snapshot tool freeze it so
// a picture of an animated control is the same every time.
namespace AnimationClock
{
juce::uint32 now() noexcept;

// Freezes the clock at `milliseconds`; 0 lets it run again.
void freezeAt (juce::uint32 milliseconds) noexcept;
} // namespace AnimationClock
