#pragma once

#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A small latching switch of a switch parameter, labelled in capitals (FULL BAND, TRACK). A click
// is one host gesture; the button follows the parameter when the host or automation changes it.
class ParameterSwitchButton : public juce::Component
{
public:
    ParameterSwitchButton (juce::AudioProcessorValueTreeState& tree, zd9::ParamIndex parameter, const juce::String& label,
                           const juce::String& description);

    bool getState() const noexcept { return isOn; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void toggle();
    void show (bool on);

    juce::String label;
    std::unique_ptr<juce::ParameterAttachment> attachment; // null when the parameter is missing
    bool isOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSwitchButton)
};
