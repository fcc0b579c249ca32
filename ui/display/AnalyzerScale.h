#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The frequency labels along the display's bottom edge, the 0 dB line and the gain labels of the
// EQ curve's axis. Static; takes no clicks.
class AnalyzerScale : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};
