#include "ui/display/SpectrumCanvas.h"

#include <cstring>
#include <limits>

namespace
{
// The input's outline reaches 0.75 pixels from its line (half its width, joints bevelled), and
// anti-aliasing one pixel further: this many rows below its lowest point in a column and the
// columns beside it, it has left the pixels as they were.
constexpr int kOutlineReach = 2;

juce::Image shaded (const juce::Image& ground, const juce::ColourGradient& gradient)
{
    auto image = ground.createCopy();
    juce::Graphics g (image);
    g.setGradientFill (gradient);
    g.fillAll();
    return image;
}

// The gradient's colour on each row, as a fill with it would blend it there.
std::vector<juce::PixelARGB> rowColours (const juce::ColourGradient& gradient, int height)
{
    juce::Image column (juce::Image::ARGB, 1, height, true);
    {
        juce::Graphics g (column);
        g.setGradientFill (gradient);
        g.fillAll();
    }
    const juce::Image::BitmapData pixels (column, juce::Image::BitmapData::readOnly);
    std::vector<juce::PixelARGB> colours ((size_t) height);
    for (int y = 0; y < height; ++y)
        colours[(size_t) y] = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (0, y));
    return colours;
}

juce::PixelRGB* pixel (const juce::Image::BitmapData& image, int x, int y)
{
    return reinterpret_cast<juce::PixelRGB*> (image.getPixelPointer (x, y));
}

// The lowest point (the largest height) of heights[from..to], or infinity when one of them is not
// a number: a column next to such a height is then drawn over by blending, never copied.
float lowest (const float* heights, int from, int to)
{
    auto y = -std::numeric_limits<float>::infinity();
    for (int i = from; i <= to; ++i)
    {
        if (! std::isfinite (heights[i]))
            return std::numeric_limits<float>::infinity();
        y = juce::jmax (y, heights[i]);
    }
    return y;
}

// The row a height falls in, and the first row wholly below it, within 0..height (clamped as
// floats first: a height far outside the window must not overflow an int).
int rowAt (float y, int height) { return std::isfinite (y) ? (int) std::floor (juce::jlimit (0.0f, (float) height, y)) : height; }
int rowAtOrAfter (float y, int height) { return std::isfinite (y) ? (int) std::ceil (juce::jlimit (0.0f, (float) height, y)) : height; }
} // namespace

float SpectrumCanvas::coverageBelow (float y0, float y1, int row)
{
    // How far the row's bottom edge lies below the line, at the column's two edges; the covered part
    // of the pixel is the mean over the column of that depth clamped to 0..1.
    const auto a = (float) row + 1.0f - y0, b = (float) row + 1.0f - y1;
    const auto integral = [] (float u) { return u <= 0.0f ? 0.0f : u < 1.0f ? 0.5f * u * u : u - 0.5f; };
    if (std::abs (b - a) < 1.0e-4f)
        return juce::jlimit (0.0f, 1.0f, 0.5f * (a + b));
    return juce::jlimit (0.0f, 1.0f, (integral (b) - integral (a)) / (b - a));
}

void SpectrumCanvas::prepare (int width, int height, const std::function<void (juce::Graphics&)>& paintGround, Shade input, Shade output)
{
    const auto gradient = [height] (Shade s) { return juce::ColourGradient (s.top, 0.0f, 0.0f, s.bottom, 0.0f, (float) height, false); };

    // Opaque, so RGB: copying it out to an ARGB window then sets pixels rather than blending them.
    plain = juce::Image (juce::Image::RGB, width, height, false);
    {
        juce::Graphics g (plain);
        paintGround (g);
    }
    inputShaded = shaded (plain, gradient (input));
    outputShaded = shaded (plain, gradient (output));
    bothShaded = shaded (inputShaded, gradient (output));
    inputColours = rowColours (gradient (input), height);
    outputColours = rowColours (gradient (output), height);
    canvas = juce::Image (juce::Image::RGB, width, height, false);
    copyFrom.assign ((size_t) width, height);
    outlines.prepare (width, height);
}

void SpectrumCanvas::beginFrame()
{
    const juce::Image::BitmapData from (plain, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (canvas, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < canvas.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (to.width * to.pixelStride));
}

void SpectrumCanvas::shadeInput (const float* inputY)
{
    const auto w = canvas.getWidth(), h = canvas.getHeight();
    for (int x = 0; x < w; ++x)
        copyFrom[(size_t) x] = rowAtOrAfter (lowest (inputY, x, x + 1), h);
    shade (inputY, inputShaded, inputColours);
}

void SpectrumCanvas::shadeOutput (const float* outputY, const float* inputY)
{
    const auto w = canvas.getWidth(), h = canvas.getHeight();
    for (int x = 0; x < w; ++x)
    {
        auto from = rowAtOrAfter (lowest (outputY, x, x + 1), h);
        if (inputY != nullptr)
        {
            // Only where the input's fill lies whole and its outline did not pass is the canvas
            // still the input-shaded ground.
            const auto underOutline = rowAtOrAfter (lowest (inputY, juce::jmax (0, x - 1), juce::jmin (w, x + 2)), h);
            from = juce::jmax (from, juce::jmin (h, underOutline + kOutlineReach));
        }
        copyFrom[(size_t) x] = from;
    }
    shade (outputY, inputY != nullptr ? bothShaded : outputShaded, outputColours);
}

void SpectrumCanvas::stroke (const juce::Path& line, const juce::PathStrokeType& type, juce::Colour colour)
{
    type.createStrokedPath (stroked, line);
    const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readWrite);
    outlines.fill (stroked, pixels, colour);
}

void SpectrumCanvas::shade (const float* curveY, const juce::Image& shadedGround, const std::vector<juce::PixelARGB>& colours)
{
    const auto w = canvas.getWidth(), h = canvas.getHeight();
    auto copiedWhole = 0; // rows from here down are the shaded ground's all along
    for (int x = 0; x < w; ++x)
        copiedWhole = juce::jmax (copiedWhole, copyFrom[(size_t) x]);

    juce::Image::BitmapData to (canvas, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (shadedGround, juce::Image::BitmapData::readOnly);
    for (int y = copiedWhole; y < h; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (to.width * to.pixelStride));

    // Above those rows: column by column, the curve's edge and the rows under it that something was
    // drawn over since (a few each)...
    auto firstCopied = copiedWhole;
    for (int x = 0; x < w; ++x)
    {
        const auto y0 = curveY[x], y1 = curveY[x + 1];
        const auto copied = copyFrom[(size_t) x];
        if (! std::isfinite (y0) || ! std::isfinite (y1))
            continue; // no line crosses this column: nothing is under it
        const auto full = juce::jmin (copied, rowAtOrAfter (juce::jmax (y0, y1), h));
        auto y = juce::jmin (full, rowAt (juce::jmin (y0, y1), h));

        for (; y < full; ++y)
            pixel (to, x, y)->blend (colours[(size_t) y], (juce::uint32) juce::roundToInt (255.0f * coverageBelow (y0, y1, y)));
        for (; y < copied; ++y)
            pixel (to, x, y)->blend (colours[(size_t) y]);
        firstCopied = juce::jmin (firstCopied, copied);
    }

    // ...then row by row, the runs of untouched pixels below them (the row's memory is contiguous).
    for (int y = firstCopied; y < copiedWhole; ++y)
    {
        for (int x = 0; x < w;)
        {
            while (x < w && copyFrom[(size_t) x] > y)
                ++x;
            const auto start = x;
            while (x < w && copyFrom[(size_t) x] <= y)
                ++x;
            if (x > start)
                std::memcpy (to.getPixelPointer (start, y), from.getPixelPointer (start, y), (size_t) ((x - start) * to.pixelStride));
        }
    }
}
