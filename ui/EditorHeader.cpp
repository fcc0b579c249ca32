/*
 * Draws the title strip and runs a hand-made round button. paint centres the title, then places
 * the button rectangle after it. hitTest, the mouse handlers and repaint all read that rectangle.
 * Hover and pressed changes go through setButtonState. Pressing the button, by mouse or through
 * accessibility, calls onFeedbackClick.
 */
#include "ui/EditorHeader.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

EditorHeader::EditorHeader()
{
    setTitle ("Send feedback");
    setDescription ("Opens a form to send a message to the makers of ZD-9.");
}

std::unique_ptr<juce::AccessibilityHandler> EditorHeader::createAccessibilityHandler()
{
    // Presents the whole component as a button. Its press action calls the same callback as a
    // click and does nothing when none is set.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { if (onFeedbackClick) onFeedbackClick(); }));
}

// The area is empty until the first paint, so before then the strip takes no clicks and they pass
// through to what lies beneath.
bool EditorHeader::hitTest (int x, int y) { return ! feedbackButtonArea.isEmpty() && feedbackButtonArea.contains (x, y); }

void EditorHeader::setButtonState (bool newHover, bool newPressed)
{
    if (newHover == hover && newPressed == pressed)
        return;

    hover = newHover;
    pressed = newPressed;
    // Clipping to the component keeps a button area that lies partly outside from asking for a
    // repaint beyond the bounds. An unchanged state returns early without repainting.
    const auto area = feedbackButtonArea.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void EditorHeader::mouseMove (const juce::MouseEvent& e)
{
    setButtonState (feedbackButtonArea.contains (e.getPosition()), false);
}

// Releasing clears pressed but keeps hover while the pointer is still over the button.
void EditorHeader::mouseUp (const juce::MouseEvent& e) { mouseMove (e); }

void EditorHeader::mouseExit (const juce::MouseEvent&) { setButtonState (false, false); }

void EditorHeader::mouseDown (const juce::MouseEvent& e)
{
    if (! feedbackButtonArea.contains (e.getPosition()))
        return;

    setButtonState (true, true);
    // The action fires on mouse down, not on release.
    if (onFeedbackClick)
        onFeedbackClick();
}

void EditorHeader::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();

    juce::ColourGradient shade (juce::Colour (12, 18, 30).withAlpha (199 / 255.0f), 0.0f, 0.0f,
                                juce::Colours::transparentBlack, 0.0f, 55.0f, false);
    shade.addColour (0.55, juce::Colour (10, 15, 24).withAlpha (115 / 255.0f));
    g.setGradientFill (shade);
    g.fillRect (0.0f, 0.0f, w, 55.0f);

    const auto titleFont = makeBoldFont (26.0f);
    const auto subtitleFont = makeBoldFont (14.0f);
    const auto t1 = titleFont.getStringWidthFloat ("ZD-9");
    const auto t2 = subtitleFont.getStringWidthFloat ("VELLUMOR");
    // Centres the title, a 7-pixel gap and the subtitle as one block.
    const auto x0 = (w - (t1 + 7.0f + t2)) / 2.0f;

    g.setFont (titleFont);
    g.setColour (palette::withAlpha255 (palette::titleGlow, 64));
    // A faint copy drawn first, one pixel left and down, acts as a glow under the gold title.
    g.drawText ("ZD-9", (int) (x0 - 1.0f), 4, (int) (t1 + 2.0f), 28, juce::Justification::left, true);
    g.setColour (palette::titleGold);
    g.drawText ("ZD-9", (int) x0, 3, (int) (t1 + 1.0f), 28, juce::Justification::left, true);

    g.setFont (subtitleFont);
    g.setColour (palette::mutedGoldText);
    g.drawText ("VELLUMOR", (int) (x0 + t1 + 7.0f), 10, (int) (t2 + 2.0f), 18, juce::Justification::left, true);

    // The button's position depends on measured text widths, so it is recomputed on every paint
    // and hit-testing uses the last painted value.
    feedbackButtonArea = { (int) (x0 + t1 + 7.0f + t2) + 10, 9, 16, 16 };

    const auto colour = pressed ? palette::titleGold
                      : hover   ? juce::Colour (240, 202, 149).withAlpha (0.9f)
                                : juce::Colour (165, 163, 168).withAlpha (0.55f);
    g.setColour (colour);
    g.drawEllipse ((float) feedbackButtonArea.getX() + 1.0f, 10.0f, 14.0f, 14.0f, 1.2f);

    juce::Font glyph (getBoldTypeface());
    glyph.setHeight (14.0f * 0.78f);
    g.setFont (glyph);
    g.setColour (colour.withAlpha (pressed || hover ? 1.0f : 191 / 255.0f));
    g.drawText ("?", feedbackButtonArea, juce::Justification::centred, false);
}
