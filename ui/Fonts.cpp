/*
 * Creates the two embedded typefaces from binary data on first use, and makes fonts on them with
 * every requested height scaled by one common factor.
 */
#include "ui/Fonts.h"

#include <ZD9Fonts.h>

namespace
{
constexpr float kSizeFactor = 1.05f;

juce::Font fontOn (const juce::Typeface::Ptr& typeface, float height)
{
    juce::Font font (typeface);
    font.setHeight (height * kSizeFactor);
    return font;
}
} // namespace

juce::Typeface::Ptr getRegularTypeface()
{
    // A function-local static, so the typeface is created once, with thread-safe initialisation,
    // and the same pointer is returned for the rest of the process.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (ZD9Fonts::Inter_400Regular_ttf, (size_t) ZD9Fonts::Inter_400Regular_ttfSize);
    return typeface;
}

juce::Typeface::Ptr getBoldTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (ZD9Fonts::Inter_700Bold_ttf, (size_t) ZD9Fonts::Inter_700Bold_ttfSize);
    return typeface;
}

juce::Font makeRegularFont (float height) { return fontOn (getRegularTypeface(), height); }
juce::Font makeBoldFont (float height) { return fontOn (getBoldTypeface(), height); }
