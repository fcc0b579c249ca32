/*
 * Builds the dialogs' fonts from the embedded regular and bold typefaces, at exactly the height
 * given.
 */
#include "ui/feedback/DialogFonts.h"

#include "ui/Fonts.h"

namespace
{
juce::Font fontOn (const juce::Typeface::Ptr& typeface, float height)
{
    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}
} // namespace

juce::Font makeDialogFont (float height) { return fontOn (getRegularTypeface(), height); }
juce::Font makeDialogBoldFont (float height) { return fontOn (getBoldTypeface(), height); }
