#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's backdrop: a dark diagonal gradient, a warm glow behind the upper middle of the
// display and faint diagonal hatching. Drawn once into its cached image.
class EditorBackground : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};
