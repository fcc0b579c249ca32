#pragma once

#include "ui/display/EditorDisplayData.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The backdrop of the display: the engine's input and output spectra as filled curves over a
// logarithmic frequency grid. Draws from the editor's display data; takes no clicks.
class PostSpectrumComponent : public juce::Component
{
public:
    explicit PostSpectrumComponent (const EditorDisplayData* displayData) : display (displayData) {}

    void paint (juce::Graphics&) override {}

    const EditorDisplayData* getDisplayData() const noexcept { return display; }

    float spectrumSampleRate = 44100.0f; // the rate the published bins stand for

private:
    const EditorDisplayData* display;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PostSpectrumComponent)
};
