#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The latching "DELTA" toggle with a headphone icon: while on, the output carries only what the
// plug-in removes. Its state is not a parameter and is not saved with the plug-in.
class NoiseMonitorButton : public juce::Component
{
public:
    NoiseMonitorButton();

    std::function<void (bool)> onToggle;

    bool getState() const noexcept { return isOn; }

    // Shows a state without reporting it (the editor starts it in the state the engines are in).
    void setState (bool shouldBeOn);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void toggle();

    bool isOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseMonitorButton)
};
