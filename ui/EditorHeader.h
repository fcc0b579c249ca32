#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The 55-pixel title strip: "ZD-9 VELLUMOR" and a round "?" button that opens the feedback
// dialog. Only the button takes clicks; the rest of the strip lets them through to the EQ curve.
class EditorHeader : public juce::Component
{
public:
    EditorHeader();

    std::function<void()> onFeedbackClick;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    juce::Rectangle<int> getFeedbackButtonArea() const noexcept { return feedbackButtonArea; }
    bool isHovering() const noexcept { return hover; }
    bool isPressed() const noexcept { return pressed; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void setButtonState (bool newHover, bool newPressed);

    juce::Rectangle<int> feedbackButtonArea;
    bool hover = false;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHeader)
};
