#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zd9
{
// The complete parameter layout, in table order, every parameter at top level.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace zd9
