#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The interactive EQ layer over the display: the four bands' response curve, their nodes and the
// selected band's panel, edited with the mouse straight on the processor's parameters.
class EQCurveComponent : public juce::Component
{
public:
    explicit EQCurveComponent (juce::AudioProcessorValueTreeState& tree) : apvts (tree) {}

    // A click that meets no node, panel or button (the editor dims its bottom controls with it).
    std::function<void()> onEmptyAreaClick;

    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override
    {
        if (onEmptyAreaClick)
            onEmptyAreaClick();
    }

    juce::AudioProcessorValueTreeState& getParameters() const noexcept { return apvts; }

private:
    juce::AudioProcessorValueTreeState& apvts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQCurveComponent)
};
