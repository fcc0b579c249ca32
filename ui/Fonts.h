#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's two typefaces (Inter Regular and Bold), embedded in the binary and never looked up
// on the system. Each is made once per process, on first use from any thread, and shared.
juce::Typeface::Ptr getRegularTypeface();
juce::Typeface::Ptr getBoldTypeface();

// Fonts on those typefaces. The design's sizes are drawn 5 % larger: makeBoldFont (12) has height 12.6.
juce::Font makeRegularFont (float height);
juce::Font makeBoldFont (float height);
