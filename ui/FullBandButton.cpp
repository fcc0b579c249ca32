/*
 * A toggle bound to the full-band parameter. The parameter attachment alone decides what is shown.
 * Clicks and accessibility presses only write the parameter, and its callback updates isOn,
 * repaints and notifies accessibility.
 */
#include "ui/FullBandButton.h"

#include "plugin/ParameterIds.h"
#include "ui/Fonts.h"
#include "ui/ToggleFace.h"

namespace
{
const juce::String kText ("FULL BAND");
} // namespace

FullBandButton::FullBandButton (juce::AudioProcessorValueTreeState& tree)
{
    setTitle ("FULL BAND");
    setDescription ("While on, rumble and hum below 50 Hz are reduced too, against the noise as measured.");
    // When the parameter is missing, no attachment is made, so the button stays off and clicks do
    // nothing.
    if (auto* parameter = tree.getParameter (zd9::paramId (zd9::pFullBand)))
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value) { show (zd9::isSwitchOn (value)); });
        // Pushes the current parameter value at once, so the first paint shows the stored state
        // rather than the default off.
        attachment->sendInitialUpdate();
    }
}

void FullBandButton::show (bool on)
{
    // Skipping an unchanged value avoids both a repaint and a needless accessibility value-changed
    // event.
    if (isOn != on)
    {
        isOn = on;
        repaint();
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}

void FullBandButton::toggle()
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (isOn ? 0.0f : 1.0f); // the parameter's callback shows it
}

void FullBandButton::mouseDown (const juce::MouseEvent&) { toggle(); }

std::unique_ptr<juce::AccessibilityHandler> FullBandButton::createAccessibilityHandler()
{
    return toggle_face::makeAccessibilityHandler (*this, [this] { return isOn; }, [this] { toggle(); });
}

void FullBandButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    toggle_face::paint (g, bounds, isOn);

    // The label fills the face less a margin each side, squeezed across if it must be.
    auto font = makeBoldFont (11.0f);
    // A 60-pixel face gives 52 pixels of room, so a label 65 pixels wide is drawn at a horizontal
    // scale of 0.8.
    const auto room = bounds.getWidth() - 8.0f, needed = font.getStringWidthFloat (kText);
    if (needed > room)
        font.setHorizontalScale (room / needed);
    g.setFont (font);
    g.setColour (toggle_face::labelColour (isOn));
    g.drawText (kText, bounds, juce::Justification::centred, false);
}
