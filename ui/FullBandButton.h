#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The latching "FULL BAND" switch of the "fullBand" parameter: while on, rumble and hum below
// 50 Hz are reduced too, against the noise as measured. A click is one host gesture; the button
// follows the parameter when the host or automation changes it.
class FullBandButton : public juce::Component
{
public:
    explicit FullBandButton (juce::AudioProcessorValueTreeState& tree);

    bool getState() const noexcept { return isOn; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void toggle();
    void show (bool on);

    std::unique_ptr<juce::ParameterAttachment> attachment; // null when the parameter is missing
    bool isOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullBandButton)
};
