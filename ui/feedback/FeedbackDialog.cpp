/*
 * Builds the feedback dialog's widgets, lays them out in a centred box, paints the frame, title
 * and privacy note, and turns a Send click into a single onSend call. Text changes in
 * messageEditor call updateSendEnabled. send() sets `sending`, and Send stays disabled until
 * `sending` is cleared and updateSendEnabled runs again. resized stores noteBounds for paint to
 * read later. Clicks outside the box and the Close button both go through onClose, so the owner
 * decides how the dialog is removed.
 */
#include "ui/feedback/FeedbackDialog.h"

#include "ui/feedback/DialogFonts.h"

namespace
{
const juce::Colour kSendFill (0xff504637), kSendText (0xfff0ca95);
const juce::Colour kPlainFill (0xff26292f), kPlainText (0xffc9ccd1);
const juce::Colour kStatusText (0xfff0ca95);
// The box keeps a 20-pixel margin from the dialog's edges and never grows past 470 x 370.
constexpr int kBoxMargin = 20, kMaxBoxWidth = 470, kMaxBoxHeight = 370;
constexpr int kPadding = 16;

juce::String privacyNote()
{
    return juce::String ("ZD-9 v") + ZD9_VERSION_STRING
           + ", your OS and DAW name will be sent with your message. No email or account info is sent.";
}
} // namespace

FeedbackDialog::FeedbackDialog()
{
    categoryLabel.setText ("Category", juce::dontSendNotification);
    categoryLabel.setFont (makeDialogFont (12.0f));
    categoryLabel.setColour (juce::Label::textColourId, juce::Colour (0xffa5a3a8));
    addAndMakeVisible (categoryLabel);

    categoryBox.addItem ("Feature request", 1);
    categoryBox.addItem ("Bug report", 2);
    categoryBox.addItem ("Other", 3);
    // Item ids 1 to 3 are what getSelectedCategory maps to its strings. dontSendNotification means
    // no change callback runs here.
    categoryBox.setSelectedId (1, juce::dontSendNotification);
    categoryBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff101216));
    categoryBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3d43));
    categoryBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xffc9ccd1));
    categoryBox.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xfff0ca95));
    categoryBox.setTitle ("Category");
    addAndMakeVisible (categoryBox);

    messageEditor.setMultiLine (true, true);
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setTextToShowWhenEmpty ("Tell us your feedback or describe a bug (max 4000 chars)", juce::Colour (0xff70747a));
    messageEditor.setFont (makeDialogFont (13.0f));
    // setFont only affects text typed later, so applyFontToAllText restyles anything already
    // present.
    messageEditor.applyFontToAllText (makeDialogFont (13.0f));
    messageEditor.setInputRestrictions (kMaxMessageLength); // typing and pasting stop at the limit
    messageEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff101216));
    messageEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a3d43));
    messageEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffe8c87a));
    messageEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
    messageEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x55e8c87a));
    messageEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffe8c87a));
    messageEditor.setTitle ("Message");
    messageEditor.onTextChange = [this] { updateSendEnabled(); };
    addAndMakeVisible (messageEditor);

    sendButton.setColour (juce::TextButton::buttonColourId, kSendFill);
    sendButton.setColour (juce::TextButton::textColourOffId, kSendText);
    for (auto* button : { &homepageButton, &closeButton })
    {
        button->setColour (juce::TextButton::buttonColourId, kPlainFill);
        button->setColour (juce::TextButton::textColourOffId, kPlainText);
    }

    homepageButton.setButtonText ("Visit Homepage");
    homepageButton.onClick = [] { juce::URL (kHomepageUrl).launchInDefaultBrowser(); };
    addAndMakeVisible (homepageButton);

    sendButton.setButtonText ("Send");
    // Send starts disabled because the editor starts empty. updateSendEnabled turns it on once the
    // text is not blank.
    sendButton.setEnabled (false);
    sendButton.onClick = [this] { send(); };
    addAndMakeVisible (sendButton);

    closeButton.setButtonText ("Close");
    // Close only asks the owner through onClose; with no handler set, the click does nothing.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setFont (makeDialogFont (12.0f));
    addAndMakeVisible (statusLabel);

    setTitle ("Send feedback");
}

juce::Rectangle<int> FeedbackDialog::getBoxBounds() const noexcept
{
    // Each side is the smaller of the space left after the margins and the maximum, then the box
    // is centred. For example, a 600 x 500 dialog gives a 470 x 370 box at (65, 65).
    const int w = juce::jmin (getWidth() - 2 * kBoxMargin, kMaxBoxWidth);
    const int h = juce::jmin (getHeight() - 2 * kBoxMargin, kMaxBoxHeight);
    return { getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h };
}

void FeedbackDialog::resized()
{
    const auto box = getBoxBounds();
    // The inner area is the box less 16 pixels of padding on each side, clamped at zero.
    juce::Rectangle<int> inner (box.getX() + kPadding, box.getY() + kPadding, juce::jmax (box.getWidth() - 2 * kPadding, 0),
                                juce::jmax (box.getHeight() - 2 * kPadding, 0));
    const int innerWidth = inner.getWidth();

    // Rows are cut from the bottom first and then the category row from the top, so the message
    // editor takes whatever height is left in the middle.
    inner.removeFromTop (40); // the title strip, painted

    // Send sits at the far right with Close 8 pixels to its left, each 84 wide. After a 10-pixel
    // gap, the status label gets the rest of the row.
    auto buttonRow = inner.removeFromBottom (30);
    sendButton.setBounds (buttonRow.removeFromRight (84));
    buttonRow.removeFromRight (8);
    closeButton.setBounds (buttonRow.removeFromRight (84));
    buttonRow.removeFromRight (10);
    statusLabel.setBounds (buttonRow);

    inner.removeFromBottom (8);
    // The homepage button is left-aligned and at most 124 wide.
    homepageButton.setBounds (inner.removeFromBottom (26).withWidth (juce::jmin (innerWidth, 124)));

    inner.removeFromBottom (8);
    // Only remembered here; paint draws the privacy text into this area.
    noteBounds = inner.removeFromBottom (30);

    inner.removeFromBottom (8);
    auto categoryRow = inner.removeFromTop (28);
    categoryLabel.setBounds (categoryRow.removeFromLeft (70));
    // The combo box starts after the 70-pixel label and is at most 200 wide, or narrower if less
    // of the inner width remains.
    categoryBox.setBounds (categoryRow.withWidth (juce::jmin (innerWidth - 70, 200)));

    inner.removeFromTop (8);
    messageEditor.setBounds (inner);
}

void FeedbackDialog::paint (juce::Graphics& g)
{
    const auto box = getBoxBounds();
    paintFrame (g, box);

    g.setFont (makeDialogBoldFont (16.0f));
    g.setColour (juce::Colour (0xffe6e8ea));
    // The title is centred vertically in the top 40 pixels of the box, or less if the box is
    // shorter, and inset by the padding on both sides.
    g.drawText ("Send feedback to ORVEL AUDIO", box.getX() + kPadding, box.getY(), juce::jmax (box.getWidth() - 2 * kPadding, 0),
                juce::jmin (box.getHeight(), 40), juce::Justification::centredLeft, false);

    g.setFont (makeDialogFont (10.5f));
    g.setColour (juce::Colour (0xff70747a));
    // drawFittedText fits the note into noteBounds on at most two lines, squashing or truncating
    // it if needed.
    g.drawFittedText (privacyNote(), noteBounds, juce::Justification::centredLeft, 2);
}

void FeedbackDialog::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Only clicks on the darkened area outside the box close the dialog. A click inside the box
    // that hits no child does nothing.
    if (! getBoxBounds().contains (p) && onClose)
        onClose();
}

juce::String FeedbackDialog::getSelectedCategory() const
{
    // Any other id, including 0 when nothing is selected, maps to "other".
    switch (categoryBox.getSelectedId())
    {
        case 1: return "feature";
        case 2: return "bug";
        default: return "other";
    }
}

void FeedbackDialog::updateSendEnabled()
{
    // Because the text is trimmed, a message of only spaces or newlines leaves Send disabled.
    sendButton.setEnabled (! sending && messageEditor.getText().trim().isNotEmpty());
}

void FeedbackDialog::send()
{
    // Nothing happens when no handler is set or a send is already under way, so a second click
    // cannot send twice.
    if (! onSend || sending)
        return;

    const auto message = messageEditor.getText().trim();
    if (message.isEmpty())
        return;

    // The state is set before onSend runs, so the dialog already shows the request as pending even
    // if the handler returns at once. Any earlier status text is cleared.
    sending = true;
    sendButton.setEnabled (false);
    sendButton.setButtonText ("Sending...");
    statusLabel.setColour (juce::Label::textColourId, kStatusText);
    statusLabel.setText ({}, juce::dontSendNotification);

    // The trimmed message is passed on, not the raw editor text.
    onSend (getSelectedCategory(), message);
}
