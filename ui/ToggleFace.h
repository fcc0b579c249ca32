#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The face the small latching buttons of the bottom panel share (DELTA, FULL BAND): a rounded
// plate with its top highlight and outline, warm-lit while on, and the colour of its label.
namespace toggle_face
{
void paint (juce::Graphics& g, juce::Rectangle<float> bounds, bool on);

juce::Colour labelColour (bool on);

// What assistive technology sees of such a button: a checkable toggle whose action toggles it.
std::unique_ptr<juce::AccessibilityHandler> makeAccessibilityHandler (juce::Component& button, std::function<bool()> isOn,
                                                                      std::function<void()> toggle);
} // namespace toggle_face
