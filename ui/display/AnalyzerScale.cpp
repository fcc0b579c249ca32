/*
 * Draws the display's static scale: eight frequency labels along the bottom edge, the 0 dB line as
 * a faint 3 px band with a 1 px line in its middle, and four gain labels at the left. Every
 * position comes from the axis mapping at the current size.
 */
#include "ui/display/AnalyzerScale.h"

#include "ui/Fonts.h"
#include "ui/display/FrequencyAxis.h"

void AnalyzerScale::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setFont (makeRegularFont (12.5f));

    static const std::pair<float, const char*> frequencies[] = { { 50.0f, "50" },   { 100.0f, "100" }, { 200.0f, "200" },
                                                                 { 500.0f, "500" }, { 1000.0f, "1k" }, { 2000.0f, "2k" },
                                                                 { 5000.0f, "5k" }, { 10000.0f, "10k" } };
    g.setColour (juce::Colour (0xd1d4b481));
    for (const auto& [f, text] : frequencies)
    {
        const auto x = juce::roundToInt (axis::frequencyToX (f, w));
        // Each label sits in a 38 px box centred on its x, 18 px above the bottom edge, and is
        // never shortened with an ellipsis.
        g.drawText (text, x - 19, juce::roundToInt (h) - 18, 38, 17, juce::Justification::centred, false);
    }

    // Half a pixel below the middle, the same height EqCurve closes its curve's fill to.
    const auto m = h / 2.0f + 0.5f;
    g.setColour (juce::Colour (0x2ed4b481));
    g.fillRect (0.0f, m - 1.5f, w, 3.0f);
    g.setColour (juce::Colour (0x73d4b481));
    g.fillRect (0.0f, m - 0.5f, w, 1.0f);

    static const std::pair<float, const char*> gains[] = { { 12.0f, " 12" }, { 6.0f, " 6" }, { -6.0f, "-6" }, { -12.0f, "-12" } };
    g.setColour (juce::Colour (0x8cd4b481));
    for (const auto& [gain, text] : gains)
    {
        const auto y = juce::roundToInt (axis::gainToY (gain, h));
        // A 16 px box centred on the gain's y; a label too long for its 26 px is shortened with an
        // ellipsis.
        g.drawText (text, 2, y - 8, 26, 16, juce::Justification::left, true);
    }
}
