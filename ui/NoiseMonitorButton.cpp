/*
 * Draws and toggles the DELTA switch, whose state lives only in isOn. A click or the accessibility
 * toggle flips it, reports the new state through onToggle and repaints. setState changes only what
 * is shown and never calls onToggle. paint draws the shared toggle face, then a headphone icon and
 * the label centred as one line.
 */
#include "ui/NoiseMonitorButton.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ToggleFace.h"

#include <cmath>

namespace
{
const juce::String kText ("DELTA");
} // namespace

NoiseMonitorButton::NoiseMonitorButton()
{
    setTitle ("DELTA");
    setDescription ("While on, the output carries only what is removed.");
}

void NoiseMonitorButton::setState (bool shouldBeOn)
{
    // Setting the state it already has does nothing, not even a repaint.
    if (isOn != shouldBeOn)
    {
        isOn = shouldBeOn;
        repaint();
    }
}

void NoiseMonitorButton::toggle()
{
    isOn = ! isOn;
    // The callback receives the state after the flip.
    if (onToggle)
        onToggle (isOn);
    repaint();
}

void NoiseMonitorButton::mouseDown (const juce::MouseEvent&) { toggle(); }

std::unique_ptr<juce::AccessibilityHandler> NoiseMonitorButton::createAccessibilityHandler()
{
    return toggle_face::makeAccessibilityHandler (*this, [this] { return isOn; }, [this] { toggle(); });
}

void NoiseMonitorButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> bounds (0.0f, 0.0f, w, h);

    toggle_face::paint (g, bounds, isOn);

    const auto textColour = toggle_face::labelColour (isOn);
    const auto iconColour = isOn ? palette::warmLabelOn : palette::withAlpha255 (palette::warmLabelOff, 71);

    // The 10 x 10 icon and the text form one centred line.
    const auto font = makeBoldFont (12.0f);
    const auto tw = font.getStringWidthFloat (kText);
    // 15 is the 10 px icon plus a 5 px gap. With w = 100 and tw = 40, x0 is 22.5 and the text
    // starts at 37.
    const auto x0 = (w - (tw + 15.0f)) / 2.0f;
    const auto y0 = (h - 10.0f) / 2.0f;

    // A headphone on a 13-unit grid, scaled to 10 pixels.
    constexpr float u = 1.0f / 13.0f;
    juce::Path band;
    band.startNewSubPath (x0 + 18.0f * u, y0 + 80.0f * u);
    // x0 + 5 px is 65 units, midway between the band's ends at 18 and 112 units. The ear cups
    // below hang from y0 + 5 px.
    band.quadraticTo (x0 + 18.0f * u, y0 + 15.0f * u, x0 + 5.0f, y0 + 15.0f * u);
    band.quadraticTo (x0 + 112.0f * u, y0 + 15.0f * u, x0 + 112.0f * u, y0 + 80.0f * u);
    g.setColour (iconColour);
    g.strokePath (band, juce::PathStrokeType (15.0f * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillRoundedRectangle (x0 + 3.0f * u, y0 + 5.0f, 30.0f * u, 38.0f * u, 12.0f * u);
    g.fillRoundedRectangle (x0 + 97.0f * u, y0 + 5.0f, 30.0f * u, 38.0f * u, 12.0f * u);

    g.setFont (font);
    g.setColour (textColour);
    // The left edge is cut to a whole pixel, and the width is rounded up plus one, so the label is
    // never clipped.
    g.drawText (kText, juce::Rectangle<float> ((float) (int) (x0 + 15.0f), 0.0f, std::ceil (tw) + 1.0f, (float) (int) h),
                juce::Justification::centredLeft, false);
}
