/*
 * Paints the bottom plate: a translucent rounded gradient, the caption at the top of the knob
 * column, and a faint radial halo centred on each of the two knobs.
 */
#include "ui/BottomPanel.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

void BottomPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (18, 26, 42).withAlpha (184 / 255.0f), 0.0f, 0.0f,
                                             juce::Colour (10, 16, 30).withAlpha (173 / 255.0f), w, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.5f);

    // A 97-pixel column for the buttons and a 200-pixel column for the knobs, three equal gaps.
    const auto gap = (w - 97.0f - 200.0f) / 3.0f;
    // The knob column starts after the left gap, the button column and the middle gap. A width of
    // 400 gives a gap of 34.33 and kx of 165.67.
    const auto kx = 2.0f * gap + 97.0f;
    // Centres the 105-pixel knob row vertically. The caption is drawn at its top, snapped to whole
    // pixels.
    const auto knobTop = (h - 105.0f) / 2.0f;

    g.setFont (makeBoldFont (13.5f));
    g.setColour (palette::mutedGoldText);
    g.drawText ("REDUCTION", juce::Rectangle<float> ((float) juce::roundToInt (kx), (float) juce::roundToInt (knobTop), 200.0f, 105.0f),
                juce::Justification::centredTop, true);

    const juce::Colour halo (0, 200, 220);
    for (const auto dx : { 0.0f, 95.0f })
    {
        // Each halo centre sits 52.5 pixels into the knob column, the second 95 pixels further
        // right, and 4 pixels above the row's middle. Its radius is 53.
        const auto x = kx + 10.5f + 42.0f + dx, y = knobTop + 52.5f - 4.0f;
        g.setGradientFill (juce::ColourGradient (palette::withAlpha255 (halo, 10), x, y, halo.withAlpha (0.0f), x + 53.0f, y, true));
        g.fillEllipse (x - 53.0f, y - 53.0f, 106.0f, 106.0f);
    }
}
