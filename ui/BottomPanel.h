#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The rounded plate behind the learn and DELTA buttons and the two knobs, with the "REDUCTION"
// caption over the knobs and a faint halo behind each. Takes no clicks.
class BottomPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};
