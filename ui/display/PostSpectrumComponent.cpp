/*
 * Paints the spectrum backdrop with JUCE's own fills and strokes. The ground, edge shading,
 * scanlines and grid are rendered once into a cached RGB image, which every paint draws before the
 * curves. buildCurve turns each spectrum into a line through one point per pixel column edge, plus
 * a closed copy of it that runs down below the window. That copy is filled with a vertical
 * gradient, then the line is stroked over it. The four paths are members: each paint clears them,
 * then buildCurve appends to them.
 */
#include "ui/display/PostSpectrumComponent.h"

#include "ui/display/FrequencyAxis.h"

namespace
{
constexpr float kGridFrequencies[] = { 20, 30, 40, 60, 70, 80, 90, 300, 400, 600, 700, 800, 900, 3000, 4000,
                                       6000, 7000, 8000, 9000, 20000, // unlabelled, then the labelled ones
                                       50, 100, 200, 500, 1000, 2000, 5000, 10000 };

void shadeEdge (juce::Graphics& g, juce::Colour from, juce::Point<float> start, juce::Point<float> end, juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (from, start, juce::Colour (0x00000000), end, false));
    g.fillRect (area);
}
} // namespace

void PostSpectrumComponent::buildCurve (const EditorDisplayData::Spectrum& v, juce::Path& outline, juce::Path& fill) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Bin spacing is the rate over 2048, about 21.5 Hz at 44100 Hz.
    const auto binWidth = spectrumSampleRate * 0.00048828125f;

    // Runs to px = w inclusive, so the line reaches the right edge.
    for (int px = 0; (float) px <= w; ++px)
    {
        const auto f = 20.0f * std::exp (((float) px + 0.5f) / w * axis::kLogSpan);
        const auto p = f / binWidth;
        const auto i = juce::jlimit (0, 1023, (int) p);
        // The fraction is taken against the clamped index: past the last bin the line goes on.
        const auto value = v[(size_t) i] + (v[(size_t) i + 1] - v[(size_t) i]) * (p - (float) i);
        // Level 0 lies on the bottom edge and 1 at 8% of the height below the top: with h = 300, a
        // level of 0.25 gives y = 231.
        const auto y = h - value * h * 0.92f;
        if (px == 0)
            outline.startNewSubPath ((float) px, y);
        else
            outline.lineTo ((float) px, y);
    }

    // The fill copies the line, then closes 2 pixels below the window, so its bottom edge and
    // corners fall outside the visible area.
    fill = outline;
    fill.lineTo (w, h + 2.0f);
    fill.lineTo (0.0f, h + 2.0f);
    fill.closeSubPath();
}

void PostSpectrumComponent::paintStaticLayers (juce::Graphics& g) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (juce::Colour (0xff020508));
    shadeEdge (g, juce::Colour (0xe6000000), { 0.0f, 0.0f }, { 0.0f, 50.0f }, { 0.0f, 0.0f, w, 50.0f });
    shadeEdge (g, juce::Colour (0xe6000000), { 0.0f, h }, { 0.0f, h - 50.0f }, { 0.0f, h - 50.0f, w, 50.0f });
    shadeEdge (g, juce::Colour (0xb2000000), { 0.0f, 0.0f }, { 50.0f, 0.0f }, { 0.0f, 0.0f, 50.0f, h });
    shadeEdge (g, juce::Colour (0xb2000000), { w, 0.0f }, { w - 50.0f, 0.0f }, { w - 50.0f, 0.0f, 50.0f, h });

    g.setColour (juce::Colour (0x0a000000));
    for (int y = 1; (float) y < h; y += 2)
        g.fillRect (0.0f, (float) y, w, 1.0f);

    g.setColour (juce::Colour (0x38d4b481));
    if (h - 17.0f > 0.0f)
        for (const auto f : kGridFrequencies)
            g.fillRect ((float) juce::roundToInt (axis::frequencyToX (f, w)), 0.0f, 1.0f, h - 17.0f);
}

void PostSpectrumComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // Built on the first paint with a nonzero size and reused while it stays valid.
    if (! staticLayers.isValid())
    {
        staticLayers = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
        juce::Graphics layers (staticLayers);
        paintStaticLayers (layers);
    }
    g.drawImageAt (staticLayers, 0, 0);

    // buildCurve only appends, so all four paths are emptied first; this also leaves them empty
    // when the early return below is taken.
    for (auto* path : { &inputFill, &inputOutline, &outputFill, &outputOutline })
        path->clear();
    // Written as a negation so that a NaN rate is turned away too, as well as zero, which would
    // make every bin position infinite.
    if (display == nullptr || ! (spectrumSampleRate > 0.0f))
        return;

    buildCurve (display->preSpectrumShown, inputOutline, inputFill);
    buildCurve (display->postSpectrumShown, outputOutline, outputFill);

    // With the monitor on, the input curve is built but not drawn.
    if (! display->monitorActive)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x7300b4dc), 0.0f, 0.0f, juce::Colour (0x2e003c78), 0.0f, h, false));
        g.fillPath (inputFill);
        g.setColour (juce::Colour (0xbf38e8ff));
        g.strokePath (inputOutline, juce::PathStrokeType (1.5f, juce::PathStrokeType::beveled));
    }

    // The output is drawn after the input, so its fill and line cover it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x73ffa028), 0.0f, 0.0f, juce::Colour (0x1fb45000), 0.0f, h, false));
    g.fillPath (outputFill);
    g.setColour (juce::Colour (0xd9ffb43c));
    g.strokePath (outputOutline, juce::PathStrokeType (2.0f, juce::PathStrokeType::beveled));
}
