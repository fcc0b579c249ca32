/*
 * Checks the shared font helpers: both faces report the name Inter, each is one shared typeface
 * per process, and makeBoldFont and makeRegularFont draw at 5% over the requested height. draw
 * renders a fixed label in white so fonts can be compared picture by picture.
 */
#include "ui/Fonts.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::Image draw (const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText ("RESONANCE 50%", image.getBounds(), juce::Justification::centred, false);
    return image;
}

} // namespace

TEST (Fonts, AreTheEmbeddedInterFacesDrawnFivePercentLarger)
{
    EXPECT_EQ (getRegularTypeface()->getName(), "Inter");
    EXPECT_EQ (getBoldTypeface()->getName(), "Inter");
    // Two calls return the same typeface object.
    EXPECT_EQ (getBoldTypeface().get(), getBoldTypeface().get()) << "one typeface per process, shared";
    EXPECT_NE (getBoldTypeface().get(), getRegularTypeface().get());

    EXPECT_FLOAT_EQ (makeBoldFont (12.0f).getHeight(), 12.6f);
    EXPECT_FLOAT_EQ (makeRegularFont (14.0f).getHeight(), 14.7f);

    juce::Font direct (getBoldTypeface());
    direct.setHeight (12.6f);
    // makeBoldFont (12) must draw exactly as the bold typeface set directly to 12 × 1.05 = 12.6.
    EXPECT_TRUE (samePicture (draw (makeBoldFont (12.0f)), draw (direct)));
    EXPECT_FALSE (samePicture (draw (makeBoldFont (12.0f)), draw (makeRegularFont (12.0f))));

    // Something was drawn at all: the typeface really came from the embedded bytes.
    const auto image = draw (makeBoldFont (12.0f));
    // Counts pixels more than half opaque; over 100 shows real glyphs were drawn.
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (lit, 100);
}
