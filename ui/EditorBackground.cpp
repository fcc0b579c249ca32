/*
 * Paints the backdrop in three layers over the whole component: a three-stop diagonal gradient, a
 * warm radial glow above the centre, and faint hatching.
 */
#include "ui/EditorBackground.h"

#include "ui/Palette.h"

#include <cmath>

void EditorBackground::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    juce::ColourGradient base (palette::backgroundLight, 0.0f, 0.0f, palette::windowBackground, w, h, false);
    base.addColour (0.42, palette::backgroundMiddle);
    g.setGradientFill (base);
    g.fillAll();

    const juce::Colour warm (120, 65, 8);
    // The glow is centred at 45% of the width and 35% of the height, and fades to transparent 0.62
    // of the height away.
    g.setGradientFill (juce::ColourGradient (palette::withAlpha255 (warm, 51), 0.45f * w, 0.35f * h,
                                             warm.withAlpha (0.0f), 0.45f * w, 0.35f * h + 0.62f * h, true));
    g.fillAll();

    // Parallel lines 22 pixels apart at -52 degrees.
    g.setColour (palette::withAlpha255 (juce::Colours::white, 4));
    const auto angle = -0.907571197f;
    const auto c = std::cos (angle), s = std::sin (angle);
    const auto d = std::sqrt (w * w + h * h);
    // Line k is offset 22k pixels from the centre along the normal and runs the diagonal length d
    // each way. Using d/22 + 2 lines on each side covers every corner.
    const auto n = 2 + (int) (d / 22.0f);
    for (int k = -n; k < n; ++k)
    {
        const auto p = 22.0f * (float) k;
        const auto x = w / 2.0f - p * s, y = h / 2.0f + p * c;
        g.drawLine (x - d * c, y - d * s, x + d * c, y + d * s, 1.0f);
    }
}
