#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's shared colours: dark blue-black surfaces, gold text, blue (noise) and violet
// (resonance) accents. Alphas that vary by use are applied where the colour is used.
namespace palette
{
inline const juce::Colour windowBackground { 0xff0c1018 };
inline const juce::Colour backgroundLight { 0xff1e2430 };
inline const juce::Colour backgroundMiddle { 0xff141a24 };

inline const juce::Colour controlFaceOff { 0xff0e1622 };
inline const juce::Colour controlFaceOn { 0xff1c1000 };

inline const juce::Colour goldAccent { 0xffd0aa75 };
inline const juce::Colour warmLabelOn { 0xfff0ca95 };
inline const juce::Colour warmLabelOff { 0xffc89b5a };
inline const juce::Colour titleGold { 0xffe8c87a };
inline const juce::Colour titleGlow { 0xfff0d296 };                            // (240, 210, 150)
inline const juce::Colour mutedGoldText = juce::Colour (180, 148, 92).withAlpha (191 / 255.0f);

inline const juce::Colour outline = juce::Colours::black.withAlpha (204 / 255.0f);
inline const juce::Colour topHighlight = juce::Colours::white.withAlpha (38 / 255.0f);

// An alpha given in 255ths, as most of the design's alphas are.
inline juce::Colour withAlpha255 (juce::Colour c, int alpha) { return c.withAlpha ((float) alpha / 255.0f); }
} // namespace palette
