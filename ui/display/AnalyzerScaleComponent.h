#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The frequency labels along the display's bottom edge and the EQ curve's gain scale. Takes no clicks.
class AnalyzerScaleComponent : public juce::Component
{
public:
    void paint (juce::Graphics&) override {}
};
