/*
 * Lays out and paints a notice box centred over the dialog base, with an OK button. Both OK and a
 * click outside the box call onClose; the dialog never closes itself. resized derives the button's
 * place and messageBounds from getBoxBounds, and paint wraps the message into messageBounds, so
 * the message needs a resized call before it can show.
 */
#include "ui/NoticeDialog.h"

#include "ui/feedback/DialogFonts.h"

namespace
{
constexpr int kBoxWidth = 470, kBoxHeight = 190, kPadding = 16;
} // namespace

NoticeDialog::NoticeDialog (const juce::String& noticeTitle, const juce::String& noticeMessage)
    : title (noticeTitle), message (noticeMessage)
{
    okButton.setButtonText ("OK");
    okButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff504637));
    okButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0ca95));
    okButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (okButton);
    setTitle (title);
    setDescription (message);
}

juce::Rectangle<int> NoticeDialog::getBoxBounds() const noexcept
{
    // The box keeps 20 px clear on each side when space is short. In a 400 x 300 component it is
    // 360 x 190 at (20, 55).
    const auto w = juce::jmin (getWidth() - 40, kBoxWidth), h = juce::jmin (getHeight() - 40, kBoxHeight);
    return { getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h };
}

void NoticeDialog::resized()
{
    auto inner = getBoxBounds().reduced (kPadding);
    inner.removeFromTop (34); // the title, painted
    // OK is 84 x 30 in the lower right of the padded box, with an 8 px gap above it.
    okButton.setBounds (inner.removeFromBottom (30).removeFromRight (84));
    inner.removeFromBottom (8);
    messageBounds = inner;
}

void NoticeDialog::paint (juce::Graphics& g)
{
    const auto box = getBoxBounds();
    paintFrame (g, box);

    g.setFont (makeDialogBoldFont (16.0f));
    g.setColour (juce::Colour (0xffe6e8ea));
    g.drawText (title, box.getX() + kPadding, box.getY() + 6, box.getWidth() - 2 * kPadding, 34, juce::Justification::centredLeft, true);

    // Wrapped at the box's width, as a paragraph reads (a file's path can be long).
    juce::AttributedString text;
    text.append (message, makeDialogFont (13.0f), juce::Colour (0xffc9ccd1));
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (text, (float) messageBounds.getWidth(), (float) messageBounds.getHeight());
    layout.draw (g, messageBounds.toFloat());
}

void NoticeDialog::mouseDown (const juce::MouseEvent& e)
{
    // Clicks inside the box are ignored here, and an outside click does nothing while onClose is
    // unset.
    if (! getBoxBounds().contains (e.getPosition()) && onClose)
        onClose();
}
