/*
 * Paints the spectrum backdrop through a SpectrumCanvas. The ground, edge shading, scanlines and
 * grid go into the canvas once per size. Each paint then restores that ground, shades under the
 * input curve, strokes it, shades under the output curve and strokes that. buildCurve turns a
 * spectrum's bins into one height per pixel column edge and the line through those heights: the
 * heights drive the canvas's shading and the line its stroke. The input's heights are still needed
 * in the output pass, to tell where the input's outline has touched.
 */
#include "ui/display/PostSpectrum.h"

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

void PostSpectrum::buildCurve (const EditorDisplayData::Spectrum& v, std::vector<float>& heights, juce::Path& outline) const
{
    const auto w = getWidth();
    const auto h = (float) getHeight();
    // Bins are spectrumSampleRate / 2048 Hz apart: at 44100 Hz about 21.5 Hz, so bin 1024 stands
    // for 22050 Hz.
    const auto binWidth = spectrumSampleRate * 0.00048828125f;

    // w + 1 heights, one per column edge: the canvas reads heights x and x + 1 for each column x.
    heights.resize ((size_t) w + 1);
    outline.clear();
    for (int px = 0; px <= w; ++px)
    {
        // Sampled half a pixel in: with w = 800, px = 0 gives about 20.09 Hz and p about 0.93, so
        // bin 1 weighs 0.93 and bin 0 weighs 0.07.
        const auto f = 20.0f * std::exp (((float) px + 0.5f) / (float) w * axis::kLogSpan);
        const auto p = f / binWidth;
        const auto i = juce::jlimit (0, 1023, (int) p);
        // The fraction is taken against the clamped index: past the last bin the line goes on.
        const auto value = v[(size_t) i] + (v[(size_t) i + 1] - v[(size_t) i]) * (p - (float) i);
        const auto drawn = std::isfinite (value) ? value : 0.0f; // a level that is not a number lies flat
        // A level far outside the window runs on as good as upright; the bound keeps the outline's
        // sub-pixel arithmetic within an int.
        const auto y = juce::jlimit (-1.0e6f, 1.0e6f, h - drawn * h * 0.92f);
        // A level of 1 sits 8% of the height below the top and 0 on the bottom edge: with h = 400,
        // a level of 0.5 lands at y = 216.
        heights[(size_t) px] = y;
        if (px == 0)
            outline.startNewSubPath ((float) px, y);
        else
            outline.lineTo ((float) px, y);
    }
}

void PostSpectrum::paintStaticLayers (juce::Graphics& g) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (juce::Colour (0xff020508));
    shadeEdge (g, juce::Colour (0xe6000000), { 0.0f, 0.0f }, { 0.0f, 50.0f }, { 0.0f, 0.0f, w, 50.0f });
    shadeEdge (g, juce::Colour (0xe6000000), { 0.0f, h }, { 0.0f, h - 50.0f }, { 0.0f, h - 50.0f, w, 50.0f });
    shadeEdge (g, juce::Colour (0xb2000000), { 0.0f, 0.0f }, { 50.0f, 0.0f }, { 0.0f, 0.0f, 50.0f, h });
    shadeEdge (g, juce::Colour (0xb2000000), { w, 0.0f }, { w - 50.0f, 0.0f }, { w - 50.0f, 0.0f, 50.0f, h });

    // Darkens every other row, starting at y = 1.
    g.setColour (juce::Colour (0x0a000000));
    for (int y = 1; (float) y < h; y += 2)
        g.fillRect (0.0f, (float) y, w, 1.0f);

    g.setColour (juce::Colour (0x38d4b481));
    // Grid lines stop 17 pixels above the bottom, and a window that short gets none.
    if (h - 17.0f > 0.0f)
        for (const auto f : kGridFrequencies)
            g.fillRect ((float) juce::roundToInt (axis::frequencyToX (f, w)), 0.0f, 1.0f, h - 17.0f);
}

void PostSpectrum::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // The canvas keeps its ground and shaded copies until resized() resets it.
    if (! canvas.isPrepared())
        canvas.prepare (getWidth(), getHeight(), [this] (juce::Graphics& ground) { paintStaticLayers (ground); },
                        { juce::Colour (0x7300b4dc), juce::Colour (0x2e003c78) },  // input: cool blue
                        { juce::Colour (0x73ffa028), juce::Colour (0x1fb45000) }); // output: warm orange

    canvas.beginFrame();
    // A zero rate would make binWidth zero and every bin position infinite, so then the frame
    // stays the bare ground.
    if (display != nullptr && spectrumSampleRate > 0.0f)
    {
        // The input goes first. Its stroke lands before the output shading, which is handed the
        // input heights so it works over the input-shaded ground and leaves alone the rows the
        // input outline may have touched.
        const auto showInput = ! display->monitorActive;
        if (showInput)
        {
            buildCurve (display->preSpectrumShown, inputHeights, inputOutline);
            canvas.shadeInput (inputHeights.data());
            canvas.stroke (inputOutline, juce::PathStrokeType (1.5f, juce::PathStrokeType::beveled), juce::Colour (0xbf38e8ff));
        }

        buildCurve (display->postSpectrumShown, outputHeights, outputOutline);
        canvas.shadeOutput (outputHeights.data(), showInput ? inputHeights.data() : nullptr);
        // Stroked last, so the output line lies over both fills.
        canvas.stroke (outputOutline, juce::PathStrokeType (2.0f, juce::PathStrokeType::beveled), juce::Colour (0xd9ffb43c));
    }
    g.drawImageAt (canvas.image(), 0, 0);
}
