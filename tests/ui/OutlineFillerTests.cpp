/*
 * Checks that OutlineFiller fills a path into an image's pixels exactly as JUCE's
 * Graphics::fillPath does, with no pixel allowed to differ. Each case path is filled in three
 * colours over the same patterned ground: first by JUCE to get the expected picture, then twice
 * through one prepared filler, so any state left behind by a fill would show on the second pass.
 * The paths cover stroked jagged lines, fractional edges, overlaps, curves, shapes past every
 * side, far-away points and a shape wholly outside.
 */
#include "ui/display/OutlineFiller.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr int kWidth = 160, kHeight = 120;

// A ground with structure in both directions, so a blend that rounds differently shows.
juce::Image ground()
{
    // Channel values wrap when cast to uint8: at x = 40 the red 280 becomes 24, so the ground
    // keeps varying across the whole width.
    juce::Image image (juce::Image::RGB, kWidth, kHeight, false);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) ((x ^ y) * 3)));
    return image;
}

juce::Path strokedJaggedLine (float width)
{
    // A fixed seed gives the same path on every run.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> jitter (-40.0f, 40.0f);
    juce::Path line;
    line.startNewSubPath (-2.0f, 60.0f);
    // Up to x = 40 the line climbs 0.3 per pixel, then jitters up to 40 either way; past x = 120
    // it drops by 70, below the 120-pixel image, and it runs from x = −2 to kWidth + 2 so it also
    // leaves both sides.
    for (int x = 0; x <= kWidth + 2; ++x)
        line.lineTo ((float) x, 60.0f + (x > 40 ? jitter (random) : 0.3f * (float) x) + (x > 120 ? 70.0f : 0.0f));
    juce::Path stroked;
    juce::PathStrokeType (width, juce::PathStrokeType::beveled).createStrokedPath (stroked, line);
    return stroked;
}

struct Case
{
    const char* name;
    juce::Path path;
};

std::vector<Case> cases()
{
    std::vector<Case> list;
    list.push_back ({ "a jagged stroked line, off the bottom and both sides", strokedJaggedLine (2.0f) });
    list.push_back ({ "a thinner one", strokedJaggedLine (1.5f) });
    {
        juce::Path p;
        p.addRectangle (10.25f, 20.6f, 50.3f, 30.7f);
        list.push_back ({ "a rectangle on fractions of pixels", p });
    }
    {
        juce::Path p;
        p.addTriangle (-40.0f, -30.0f, 220.0f, 50.0f, 20.0f, 400.0f);
        list.push_back ({ "a triangle past every side", p });
    }
    {
        juce::Path p;
        p.addRectangle (20.0f, 20.0f, 60.5f, 40.5f);
        p.addRectangle (50.3f, 40.7f, 60.0f, 50.0f);
        list.push_back ({ "two overlapping rectangles", p });
    }
    {
        juce::Path p;
        p.addEllipse (30.3f, 15.8f, 90.0f, 70.0f);
        p.addEllipse (60.0f, 40.0f, 20.0f, 20.0f);
        list.push_back ({ "curves", p });
    }
    {
        juce::Path p;
        p.startNewSubPath (10.0f, 10.0f);
        // Points a million pixels above and below make the filler deal with edges far outside the
        // image.
        p.lineTo (11.0f, -1.0e6f);
        p.lineTo (12.0f, 50.0f);
        p.lineTo (90.0f, 1.0e6f);
        p.lineTo (100.0f, 50.0f);
        p.closeSubPath();
        list.push_back ({ "points far outside", p });
    }
    {
        juce::Path p;
        // Starts at x = 200, past the 160-pixel width, so nothing is drawn.
        p.addRectangle (200.0f, 10.0f, 30.0f, 30.0f);
        list.push_back ({ "nothing inside", p });
    }
    return list;
}
} // namespace

// The spectrum lines are drawn with it in place of JUCE's fill: the picture must not change at all.
TEST (OutlineFiller, FillsEveryPixelAsJucesRendererDoes)
{
    OutlineFiller filler;
    // Sized once for the image; every fill below reuses the same filler.
    filler.prepare (kWidth, kHeight);
    // The colours include partial alphas, so blending must round exactly as JUCE does.
    for (const auto& c : cases())
        for (const auto colour : { juce::Colour (0xd9ffb43c), juce::Colour (0xff38e8ff), juce::Colour (0x0affffff) })
        {
            auto expected = ground();
            {
                juce::Graphics g (expected);
                g.setColour (colour);
                g.fillPath (c.path);
            }
            // Twice: a fill must leave nothing behind for the next.
            for (int pass = 0; pass < 2; ++pass)
            {
                auto filled = ground();
                {
                    // Scoped so the bitmap access ends before the image is read back.
                    const juce::Image::BitmapData pixels (filled, juce::Image::BitmapData::readWrite);
                    filler.fill (c.path, pixels, colour);
                }
                int different = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        different += filled.getPixelAt (x, y) == expected.getPixelAt (x, y) ? 0 : 1;
                EXPECT_EQ (different, 0) << c.name << ", colour " << colour.toDisplayString (true) << ", pass " << pass;
            }
        }
}
