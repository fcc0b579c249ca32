#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dark look of the standard widgets inside a dialog (text buttons, combo boxes and their
// pop-up menus), the same in every dialog whatever the editor's own look-and-feel does.
class DialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DialogLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    // Moves each of red, green and blue towards white: channel' = 255 - (255 - channel) * k.
    static juce::Colour lightened (juce::Colour c, float k);
    // What a disabled button's fill becomes: less saturated, darker, same alpha.
    static juce::Colour greyedOut (juce::Colour c);
};
