#pragma once

#include "ui/display/OutlineFiller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The spectrum display's picture, composed in an image of its own. The ground is drawn once per
// size, alone and under each curve's gradient and under both; a frame then copies rows of those
// and blends only where a curve's edge or the input's outline passed, instead of blending a
// gradient over most of the window twice per tick. The pixels come out as a gradient fill of the
// area under each curve would leave them; only the anti-aliased edge under each curve is worked
// out here, from the exact area of the pixel below the curve.
class SpectrumCanvas
{
public:
    struct Shade
    {
        juce::Colour top, bottom; // the fill's vertical gradient, from the top edge to the bottom
    };

    // Draws the grounds for this size; `paintGround` draws the unshaded ground.
    void prepare (int width, int height, const std::function<void (juce::Graphics&)>& paintGround, Shade input, Shade output);
    bool isPrepared() const { return canvas.isValid(); }
    void reset() { *this = {}; }

    // A curve is given as its height (y, downwards) at the left edge of each pixel column and at the
    // right edge of the last: width + 1 values. Its fill covers everything below it.
    void beginFrame();                            // the unshaded ground
    void shadeInput (const float* inputY);        // the input's fill over the ground
    // The output's fill over what is drawn. `inputY` is the input curve when its fill and outline
    // are drawn (the output never lies above it), or nullptr.
    void shadeOutput (const float* outputY, const float* inputY);
    // A curve's outline over what is drawn, pixel for pixel as Graphics::strokePath draws it.
    void stroke (const juce::Path& line, const juce::PathStrokeType& type, juce::Colour colour);

    juce::Image& image() { return canvas; }

    // The part of pixel row `row` (from y = row to row + 1) that lies below a line crossing the
    // pixel's column from `y0` at its left edge to `y1` at its right edge: 0 to 1.
    static float coverageBelow (float y0, float y1, int row);

private:
    // Shades the area under the curve. From row `copyFrom[x]` down, column x takes `shadedGround`'s
    // pixels as they are (what the canvas holds there is the ground that image was shaded from).
    void shade (const float* curveY, const juce::Image& shadedGround, const std::vector<juce::PixelARGB>& colours);

    juce::Image plain, inputShaded, outputShaded, bothShaded, canvas;
    std::vector<juce::PixelARGB> inputColours, outputColours; // each fill's colour on each row
    std::vector<int> copyFrom;                                  // per column, for the curve being shaded
    OutlineFiller outlines;
    juce::Path stroked; // kept, so its storage is reused from frame to frame
};
