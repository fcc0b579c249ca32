#include "ui/display/SpectrumCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr int kWidth = 300, kHeight = 200;
const SpectrumCanvas::Shade kInputShade { juce::Colour (0x7300b4dc), juce::Colour (0x2e003c78) };
const SpectrumCanvas::Shade kOutputShade { juce::Colour (0x73ffa028), juce::Colour (0x1fb45000) };

// A ground with structure in both directions, so a pixel taken from the wrong place shows.
void paintGround (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff020508));
    g.setColour (juce::Colour (0x38d4b481));
    for (int x = 3; x < kWidth; x += 17)
        g.fillRect (x, 0, 1, kHeight);
    g.setColour (juce::Colour (0x0a000000));
    for (int y = 1; y < kHeight; y += 2)
        g.fillRect (0, y, kWidth, 1);
}

struct Curves
{
    std::vector<float> input, output; // kWidth + 1 heights each
};

// A jagged input, as noise looks at the top of the display, running off the top and the bottom,
// and an output some way under it that touches it in places.
Curves jaggedCurves()
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> jitter (-25.0f, 25.0f);
    Curves c;
    for (int x = 0; x <= kWidth; ++x)
    {
        const auto base = -20.0f + 260.0f * (float) x / (float) kWidth;
        c.input.push_back (base + (x > kWidth / 2 ? jitter (random) : 0.0f));
        c.output.push_back (c.input.back() + (x % 40 < 10 ? 0.0f : 30.0f + 0.2f * (float) x));
    }
    return c;
}

juce::Path outlineOf (const std::vector<float>& heights)
{
    juce::Path p;
    p.startNewSubPath (0.0f, heights[0]);
    for (int x = 1; x <= kWidth; ++x)
        p.lineTo ((float) x, heights[(size_t) x]);
    return p;
}

juce::Path fillUnder (const std::vector<float>& heights)
{
    auto p = outlineOf (heights);
    p.lineTo ((float) kWidth, kHeight + 2.0f);
    p.lineTo (0.0f, kHeight + 2.0f);
    p.closeSubPath();
    return p;
}

const juce::PathStrokeType kInputStroke (1.5f, juce::PathStrokeType::beveled), kOutputStroke (2.0f, juce::PathStrokeType::beveled);
const juce::Colour kInputLine (0xbf38e8ff), kOutputLine (0xd9ffb43c);

void strokeInput (juce::Graphics& g, const std::vector<float>& heights)
{
    g.setColour (kInputLine);
    g.strokePath (outlineOf (heights), kInputStroke);
}

void strokeOutput (juce::Graphics& g, const std::vector<float>& heights)
{
    g.setColour (kOutputLine);
    g.strokePath (outlineOf (heights), kOutputStroke);
}

void fillWith (juce::Graphics& g, const std::vector<float>& heights, SpectrumCanvas::Shade shade)
{
    g.setGradientFill (juce::ColourGradient (shade.top, 0.0f, 0.0f, shade.bottom, 0.0f, (float) kHeight, false));
    g.fillPath (fillUnder (heights));
}

// The picture as gradient fills of the areas under the curves draw it, each outline over its fill.
juce::Image drawnWithGradients (const Curves& c, bool showInput)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, false);
    juce::Graphics g (image);
    paintGround (g);
    if (showInput)
    {
        fillWith (g, c.input, kInputShade);
        strokeInput (g, c.input);
    }
    fillWith (g, c.output, kOutputShade);
    strokeOutput (g, c.output);
    return image;
}

juce::Image composedOnCanvas (SpectrumCanvas& canvas, const Curves& c, bool showInput)
{
    if (! canvas.isPrepared())
        canvas.prepare (kWidth, kHeight, paintGround, kInputShade, kOutputShade);
    canvas.beginFrame();
    if (showInput)
    {
        canvas.shadeInput (c.input.data());
        canvas.stroke (outlineOf (c.input), kInputStroke, kInputLine);
    }
    canvas.shadeOutput (c.output.data(), showInput ? c.input.data() : nullptr);
    canvas.stroke (outlineOf (c.output), kOutputStroke, kOutputLine);
    return canvas.image().createCopy();
}

int channelDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

// Whether pixel (x, y) lies on a curve's anti-aliased edge: within a row of the span its line
// crosses in that column.
bool onAnEdge (const Curves& c, bool showInput, int x, int y)
{
    for (const auto* heights : { &c.input, &c.output })
    {
        if (heights == &c.input && ! showInput)
            continue;
        const auto a = (*heights)[(size_t) x], b = (*heights)[(size_t) x + 1];
        if ((float) y >= std::floor (std::fmin (a, b)) - 1.0f && (float) y <= std::ceil (std::fmax (a, b)) + 1.0f)
            return true;
    }
    return false;
}
} // namespace

TEST (SpectrumCanvas, CoverageIsTheAreaOfThePixelBelowTheLine)
{
    struct Case
    {
        float y0, y1;
        int row;
        float covered;
    };
    const Case cases[] = {
        { 10.0f, 10.0f, 9, 0.0f },    // the line on the row's bottom edge
        { 10.0f, 10.0f, 10, 1.0f },   // on its top edge
        { 10.5f, 10.5f, 10, 0.5f },   // through its middle
        { 10.25f, 10.25f, 10, 0.75f },
        { 10.0f, 11.0f, 10, 0.5f },   // corner to corner
        { 9.0f, 12.0f, 10, 0.5f },    // steep, through the middle
        { 9.0f, 12.0f, 9, 1.0f / 6.0f }, // the line leaves the row a third of the way across
        { 9.0f, 12.0f, 11, 5.0f / 6.0f },
        { 12.0f, 9.0f, 11, 5.0f / 6.0f }, // the same, rising
        { -5.0f, -5.0f, 0, 1.0f },    // above the window
        { 300.0f, 300.0f, 0, 0.0f },  // below it
    };
    for (const auto& c : cases)
        EXPECT_NEAR (SpectrumCanvas::coverageBelow (c.y0, c.y1, c.row), c.covered, 1.0e-5f)
            << "line " << c.y0 << " to " << c.y1 << ", row " << c.row;
}

TEST (SpectrumCanvas, ComposesThePictureGradientFillsWouldDraw)
{
    const auto curves = jaggedCurves();
    SpectrumCanvas canvas;
    for (const auto showInput : { true, false })
    {
        const auto expected = drawnWithGradients (curves, showInput);
        // Twice: a second frame starts again from the ground.
        for (int frame = 0; frame < 2; ++frame)
        {
            const auto composed = composedOnCanvas (canvas, curves, showInput);
            int edgePixelsOff = 0, largest = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                {
                    const auto off = channelDifference (composed.getPixelAt (x, y), expected.getPixelAt (x, y));
                    largest = juce::jmax (largest, off);
                    if (off == 0)
                        continue;
                    ASSERT_TRUE (onAnEdge (curves, showInput, x, y))
                        << "off by " << off << " at " << x << ", " << y << " away from any edge" << (showInput ? "" : " (no input)");
                    ++edgePixelsOff;
                }
            // Only the edges' anti-aliasing is worked out differently, and only slightly.
            EXPECT_LE (largest, 2) << (showInput ? "with" : "without") << " the input";
            EXPECT_LT (edgePixelsOff, kWidth * 3);
        }
    }
}

TEST (SpectrumCanvas, HeightsThatAreNotNumbersShadeNothingInTheirColumn)
{
    auto curves = jaggedCurves();
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    curves.input[100] = nan;
    curves.output[100] = nan;
    curves.input[200] = -inf;
    curves.output[200] = inf;
    curves.input[250] = -1.0e30f; // far outside the window, but numbers: shaded as usual
    curves.output[250] = 1.0e30f;

    SpectrumCanvas canvas;
    canvas.prepare (kWidth, kHeight, paintGround, kInputShade, kOutputShade);
    canvas.beginFrame();
    const auto ground = canvas.image().createCopy();
    canvas.shadeInput (curves.input.data());
    canvas.shadeOutput (curves.output.data(), curves.input.data());
    const auto& shaded = canvas.image();

    // The columns on either side of a height that is not a number stay as the ground; the others
    // are shaded at the bottom as usual.
    for (const auto x : { 99, 100, 199, 200 })
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ (channelDifference (shaded.getPixelAt (x, y), ground.getPixelAt (x, y)), 0) << x << ", " << y;
    for (const auto x : { 98, 101, 198, 201, 249, 250 })
        EXPECT_GT (channelDifference (shaded.getPixelAt (x, kHeight - 1), ground.getPixelAt (x, kHeight - 1)), 0) << x;
}
