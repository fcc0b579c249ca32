/*
 * A labelled switch tied to one parameter through a ParameterAttachment. A click or the
 * accessibility toggle sends the opposite value as one complete gesture, and only the attachment's
 * callback changes isOn, so what is shown always follows the parameter. If the parameter is not
 * found, attachment stays null, and the switch shows off and ignores presses.
 */
#include "ui/ParameterSwitchButton.h"

#include "ui/Fonts.h"
#include "ui/ToggleFace.h"

ParameterSwitchButton::ParameterSwitchButton (juce::AudioProcessorValueTreeState& tree, zd9::ParamIndex index,
                                              const juce::String& labelText, const juce::String& description)
    : label (labelText)
{
    setTitle (label);
    setDescription (description);
    if (auto* parameter = tree.getParameter (zd9::paramId (index)))
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value) { show (zd9::isSwitchOn (value)); });
        // This shows the parameter's current value as soon as the switch is built.
        attachment->sendInitialUpdate();
    }
}

void ParameterSwitchButton::show (bool on)
{
    if (isOn != on)
    {
        isOn = on;
        repaint();
        // Screen readers hear the change, whether it came from a click or from the host.
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}

void ParameterSwitchButton::toggle()
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (isOn ? 0.0f : 1.0f); // the parameter's callback shows it
}

void ParameterSwitchButton::mouseDown (const juce::MouseEvent&) { toggle(); }

std::unique_ptr<juce::AccessibilityHandler> ParameterSwitchButton::createAccessibilityHandler()
{
    return toggle_face::makeAccessibilityHandler (*this, [this] { return isOn; }, [this] { toggle(); });
}

void ParameterSwitchButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    toggle_face::paint (g, bounds, isOn);

    // The label fills the face less a margin each side, squeezed across if it must be.
    auto font = makeBoldFont (11.0f);
    const auto room = bounds.getWidth() - 8.0f, needed = font.getStringWidthFloat (label);
    if (needed > room)
        font.setHorizontalScale (room / needed);
    g.setFont (font);
    g.setColour (toggle_face::labelColour (isOn));
    g.drawText (label, bounds, juce::Justification::centred, false);
}
