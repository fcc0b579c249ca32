/*
 * Gives dialog widgets their own colours and draws text buttons as rounded, outlined boxes. A
 * button's fill is lightened on hover or press and greyed when the button or its parent is
 * disabled. drawButtonText reuses getTextButtonFont, so the text size follows the button height
 * from one place. The two static colour helpers depend only on their arguments, and
 * drawButtonBackground uses them.
 */
#include "ui/feedback/DialogLookAndFeel.h"

#include "ui/feedback/DialogFonts.h"

namespace
{
const juce::Colour kOutline (0xff3a3d43);
constexpr float kCorner = 5.0f;
// Factors for lightened give the fraction of the gap to white that remains. Pressing closes 20 %
// of that gap, and hovering closes about 10.7 %.
constexpr float kPressedLightening = 0.8f;
constexpr float kHoverLightening = 0.89285713f;

// A button counts as disabled when it or the component holding it is.
bool isEffectivelyEnabled (const juce::Component& c)
{
    // Only the direct parent is checked, not any further ancestors.
    auto* parent = c.getParentComponent();
    return c.isEnabled() && (parent == nullptr || parent->isEnabled());
}
} // namespace

DialogLookAndFeel::DialogLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff101216));
    setColour (juce::ComboBox::outlineColourId, kOutline);
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffc9ccd1));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xfff0ca95));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff191a1e));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffc9ccd1));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff504637));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff0ca95));
}

juce::Colour DialogLookAndFeel::lightened (juce::Colour c, float k)
{
    // For example, channel 80 with k = 0.8 gives 255 − 175·0.8 = 115. With k = 1 the channel stays
    // as it is, and with k = 0 it becomes 255. The cast truncates.
    const auto towardsWhite = [k] (juce::uint8 channel) { return (juce::uint8) (int) (255.0f - (255.0f - (float) channel) * k); };
    return juce::Colour (towardsWhite (c.getRed()), towardsWhite (c.getGreen()), towardsWhite (c.getBlue()), c.getAlpha());
}

juce::Colour DialogLookAndFeel::greyedOut (juce::Colour c)
{
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
    c.getHSB (hue, saturation, brightness);
    // Saturation is cut to 35 % first, then brightness to 65 %, keeping the hue and alpha.
    const auto lessSaturated = juce::Colour (hue, juce::jmin (saturation * 0.35f, 1.0f), brightness, c.getAlpha());
    return lessSaturated.withBrightness (juce::jmin (brightness * 0.65f, 1.0f));
}

void DialogLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto fill = backgroundColour;
    // A pressed state takes precedence over hover. Greying comes afterwards, so a disabled button
    // is greyed from the already lightened fill.
    if (shouldDrawButtonAsDown)
        fill = lightened (fill, kPressedLightening);
    else if (shouldDrawButtonAsHighlighted)
        fill = lightened (fill, kHoverLightening);

    const bool enabled = isEffectivelyEnabled (button);
    if (! enabled)
        fill = greyedOut (fill);

    // The area is inset by half a pixel and shrunk by one, so the 1-pixel outline lands on whole
    // pixels inside the button. The jmax keeps a zero-size button from giving a negative size.
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0),
                                       (float) juce::jmax (button.getHeight() - 1, 0));
    g.setColour (fill);
    g.fillRoundedRectangle (area, kCorner);
    // When the button is disabled, the outline keeps its colour at half alpha.
    g.setColour (kOutline.withAlpha ((juce::uint8) (enabled ? 255 : 128)));
    g.drawRoundedRectangle (area, kCorner, 1.0f);
}

juce::Font DialogLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text height is 42 % of the button height, capped at 13. For example, a 30-pixel button
    // gets 12.6.
    return makeDialogBoldFont (juce::jmin ((float) buttonHeight * 0.42f, 13.0f));
}

void DialogLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (! isEffectivelyEnabled (button))
        colour = colour.withAlpha ((juce::uint8) juce::jmin (juce::roundToInt (colour.getAlpha() * 0.5f), 255));
    g.setColour (colour);

    // The text is inset 6 pixels left and right and 2 pixels top and bottom. It is kept to one
    // line and may be squeezed horizontally to 75 % before it is cut short.
    g.drawFittedText (button.getButtonText(), 6, 2, juce::jmax (button.getWidth() - 12, 0), juce::jmax (button.getHeight() - 4, 0),
                      juce::Justification::centred, 1, 0.75f);
}

void DialogLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Uses the same fill and outline colours the constructor sets for menus, with a 1-pixel
    // border.
    g.fillAll (juce::Colour (0xff191a1e));
    g.setColour (kOutline);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font DialogLookAndFeel::getPopupMenuFont() { return makeDialogFont (13.0f); }

juce::Font DialogLookAndFeel::getComboBoxFont (juce::ComboBox&) { return makeDialogFont (13.0f); }
