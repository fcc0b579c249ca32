// The feedback dialog over the editor: its look-and-feel, geometry, the Send rules, the states a
// request's result leaves it in, and closing it (or the editor) while a request runs.
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"
#include "UiTestSupport.h"
#include "ui/Fonts.h"
#include "ui/feedback/DialogFonts.h"

#include <gtest/gtest.h>

using namespace ui_test;

namespace
{
// Types the text; the editor reports the change through the message loop.
void setMessage (FeedbackDialog& d, const juce::String& text)
{
    // Passing true makes the editor notify its listeners, so the dialog hears of the change and
    // can update Send.
    d.messageEditor.setText (text, true);
    // Without draining the loop here, Send's enabled state would still reflect the previous text
    // when the caller checks it.
    runPendingMessages();
}

// Expected status-label text colours: kStatusColour after a success and while a request is
// pending, kErrorColour after a failure.
const juce::Colour kStatusColour (0xfff0ca95), kErrorColour (0xffff8f8a);

// Paints only the button's background, with the given base colour, into a transparent image the
// button's size and returns the centre pixel, so no button text affects the colour read;
// highlighted and down stand for hover and press.
juce::Colour centreOf (DialogLookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, juce::Colour (0xff504637), highlighted, down);
    return image.getPixelAt (button.getWidth() / 2, button.getHeight() / 2);
}

// Stands the dialog alone at the editor's 945 × 462 size and records each onSend call as a
// category and message pair, so tests see what would be sent without any request running.
struct DialogFixture : ::testing::Test
{
    FeedbackDialog dialog;
    std::vector<std::pair<juce::String, juce::String>> sent;

    DialogFixture()
    {
        dialog.setBounds (0, 0, 945, 462);
        dialog.onSend = [this] (juce::String category, juce::String message) { sent.emplace_back (category, message); };
    }
};

// An editor whose "?" has opened the feedback dialog.
struct EditorWithDialog : ::testing::Test
{
    // Declared before the editor, which is built from it, so the processor is destroyed after the
    // editor.
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor = std::make_unique<PluginEditor> (processor);
    // A SharedResourcePointer shares one registry with every other live pointer to it, so this
    // sees the requests the editor starts; getNumRunning counts those not yet finished.
    juce::SharedResourcePointer<FeedbackClientRegistry> requests;

    FeedbackDialog* open()
    {
        child<EditorHeader> (*editor)->onFeedbackClick(); // what a press on "?" does
        return dialog();
    }
    // Null when no overlay is open or when the overlay is not a feedback dialog, which is how
    // tests see the dialog closed.
    FeedbackDialog* dialog() const { return dynamic_cast<FeedbackDialog*> (editor->getOverlay()); }

    // Presses Send now, not through a posted click: JUCE's Linux loop drains every queued message
    // in one dispatch, so a request that fails at once could have its result shown in the same
    // pass as the click. Until messages run again, the request is registered and its result waits.
    void send (FeedbackDialog& d, const juce::String& text)
    {
        setMessage (d, text);
        ASSERT_TRUE (d.sendButton.isEnabled());
        d.sendButton.onClick();
        ASSERT_TRUE (d.sending);
    }
};
} // namespace

TEST (DialogLookAndFeel, ButtonsLightenWhenHoveredAndPressedAndGreyWhenDisabled)
{
    DialogLookAndFeel lookAndFeel;
    juce::Component parent;
    juce::TextButton button ("Send");
    parent.addAndMakeVisible (button);
    // The button has a parent so the loop below can disable it either directly or through that
    // parent.
    button.setBounds (0, 0, 84, 30);

    const auto idle = centreOf (lookAndFeel, button, false, false);
    const auto hovered = centreOf (lookAndFeel, button, true, false);
    const auto pressed = centreOf (lookAndFeel, button, true, true);
    EXPECT_EQ (idle, juce::Colour (0xff504637));
    // Hover is pinned to the public lightened helper with the same base colour, so the exact hover
    // factor is checked, not just "brighter".
    EXPECT_EQ (hovered, DialogLookAndFeel::lightened (juce::Colour (0xff504637), 0.89285713f));
    EXPECT_GT (pressed.getBrightness(), hovered.getBrightness());
    EXPECT_GT (hovered.getBrightness(), idle.getBrightness());
    // With a black base, the expected channels 0x33 = 51 equal 255 × (1 − 0.8), while the 0x80
    // alpha passes through.
    EXPECT_EQ (DialogLookAndFeel::lightened (juce::Colour (0x80000000), 0.8f), juce::Colour (0x80333333)) << "truncated, alpha kept";

    // A component counts as disabled when it or any parent is, so greying must follow either case;
    // both are re-enabled before each round.
    for (auto* disabled : std::initializer_list<juce::Component*> { &button, &parent })
    {
        button.setEnabled (true);
        parent.setEnabled (true);
        disabled->setEnabled (false);
        const auto grey = centreOf (lookAndFeel, button, false, false);
        // Grey here means less than half the idle saturation and darker than idle.
        EXPECT_LT (grey.getSaturation(), idle.getSaturation() * 0.5f);
        EXPECT_LT (grey.getBrightness(), idle.getBrightness());
    }
}

TEST (DialogLookAndFeel, FontsAndMenuColours)
{
    DialogLookAndFeel lookAndFeel;
    juce::TextButton button;
    juce::ComboBox box;
    struct Case
    {
        int buttonHeight;
        float fontHeight;
    };
    // The cases fit a height of 0.42 × the button height capped at 13: 30 gives 12.6, 31 would
    // give 13.02 and gets 13, 60 gets 13, 20 gives 8.4.
    for (const auto& c : { Case { 30, 12.6f }, Case { 31, 13.0f }, Case { 60, 13.0f }, Case { 20, 8.4f } })
    {
        const auto font = lookAndFeel.getTextButtonFont (button, c.buttonHeight);
        EXPECT_NEAR (font.getHeight(), c.fontHeight, 1e-4f) << c.buttonHeight;
        EXPECT_EQ (font.getTypefacePtr(), getBoldTypeface());
    }
    for (const auto& font : { lookAndFeel.getComboBoxFont (box), lookAndFeel.getPopupMenuFont() })
    {
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        EXPECT_EQ (font.getTypefacePtr(), getRegularTypeface());
    }
    EXPECT_FLOAT_EQ (makeDialogBoldFont (16.0f).getHeight(), 16.0f) << "dialog fonts are not scaled up";

    // The menu highlight uses the same base colour the button test paints with.
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff504637));
    // The Graphics lives in its own scope so drawing is finished before pixels are read.
    juce::Image menu (juce::Image::ARGB, 40, 30, true);
    {
        juce::Graphics g (menu);
        lookAndFeel.drawPopupMenuBackground (g, 40, 30);
    }
    EXPECT_EQ (menu.getPixelAt (20, 15), juce::Colour (0xff191a1e));
    // The edge column is a different colour from the fill in the middle.
    EXPECT_EQ (menu.getPixelAt (0, 15), juce::Colour (0xff3a3d43));
}

TEST_F (DialogFixture, LaysOutItsBoxAtTheEditorsSize)
{
    // The box is centred: (945 − 470) / 2 gives 237 in integers, and (462 − 370) / 2 = 46.
    EXPECT_EQ (dialog.getBoxBounds(), juce::Rectangle<int> (237, 46, 470, 370));
    // Controls sit 16 pixels inside the box (237 + 16 = 253); the message editor is 470 − 32 = 438
    // wide, Send ends at 607 + 84 = 691 on that right edge, and Close sits 8 pixels to its left.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &dialog.categoryLabel, { 253, 102, 70, 28 } }, { &dialog.categoryBox, { 323, 102, 200, 28 } },
        { &dialog.messageEditor, { 253, 138, 438, 152 } }, { &dialog.homepageButton, { 253, 336, 124, 26 } },
        { &dialog.statusLabel, { 253, 370, 252, 30 } }, { &dialog.closeButton, { 515, 370, 84, 30 } },
        { &dialog.sendButton, { 607, 370, 84, 30 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();
    EXPECT_EQ (dialog.getNoteBounds(), juce::Rectangle<int> (253, 298, 438, 30));

    // Children in their order, all using the dialog's look-and-feel.
    const std::vector<juce::Component*> order { &dialog.categoryLabel, &dialog.categoryBox, &dialog.messageEditor,
                                                &dialog.homepageButton, &dialog.sendButton, &dialog.closeButton,
                                                &dialog.statusLabel };
    // Child order is not screen order: Send is added before Close although Close lies to its left.
    ASSERT_EQ (dialog.getNumChildComponents(), (int) order.size());
    for (int i = 0; i < (int) order.size(); ++i)
        EXPECT_EQ (dialog.getChildComponent (i), order[(size_t) i]);
    EXPECT_NE (dynamic_cast<DialogLookAndFeel*> (&dialog.sendButton.getLookAndFeel()), nullptr);

    // A tiny window still gives a valid layout.
    dialog.setBounds (0, 0, 30, 20);
    EXPECT_GE (dialog.messageEditor.getWidth(), 0);
    EXPECT_GE (dialog.messageEditor.getHeight(), 0);
}

TEST_F (DialogFixture, PaintsTheDarkenedEditorTheBoxAndItsText)
{
    const auto image = renderOver (dialog, juce::Colours::white);
    // 0xCC (204) of black over white leaves 255 − 204 = 51 = 0x33 per channel; a distance under 6
    // is accepted.
    EXPECT_LT (distance (image.getPixelAt (100, 100), juce::Colour (0xff333333)), 6) << "white seen through 0xCC black";
    // Alpha is forced opaque before comparing, so only the box colour is checked.
    EXPECT_EQ (image.getPixelAt (460, 400).withAlpha ((juce::uint8) 255), juce::Colour (0xff191a1e)) << "inside the box, between the buttons";

    // Text: pixels well away from the box's fill, brighter in the title than in the note.
    const auto inkIn = [&image] (juce::Rectangle<int> area, int& brightest)
    {
        // Counts the area's pixels that differ from the box fill by more than 60 and keeps the
        // largest difference seen, so title and note can be compared by how bright their text is.
        int ink = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto d = distance (image.getPixelAt (x, y), juce::Colour (0xff191a1e));
                ink += d > 60 ? 1 : 0;
                brightest = juce::jmax (brightest, d);
            }
        return ink;
    };
    int titleBrightest = 0, noteBrightest = 0;
    // A 40-pixel band at the top of the box, across the controls' column, holds the title.
    EXPECT_GT (inkIn ({ 253, 46, 438, 40 }, titleBrightest), 200);
    EXPECT_GT (inkIn (dialog.getNoteBounds(), noteBrightest), 200);
    EXPECT_GT (titleBrightest, noteBrightest);
}

TEST_F (DialogFixture, SendIsEnabledOnlyForTextThatIsNotBlank)
{
    EXPECT_FALSE (dialog.sendButton.isEnabled());
    // Only text with a non-whitespace character enables Send; spaces, tabs and newlines alone do
    // not.
    for (const auto& [text, enabled] : { std::pair<const char*, bool> { "", false }, { "  \n\t ", false }, { " x ", true }, { "\n", false } })
    {
        setMessage (dialog, text);
        EXPECT_EQ (dialog.sendButton.isEnabled(), enabled) << juce::String (text).quoted();
    }

    // Blank text sends nothing even if Send is pressed.
    setMessage (dialog, "   ");
    // Send is forced on to show that the click handler checks the trimmed text itself rather than
    // relying on the button's state.
    dialog.sendButton.setEnabled (true);
    dialog.sendButton.triggerClick();
    runPendingMessages();
    EXPECT_TRUE (sent.empty());
    EXPECT_FALSE (dialog.sending);
}

TEST_F (DialogFixture, SendsTheTrimmedMessageWithItsCategoryOnce)
{
    // Id 0, no selection, falls back to "other" as id 3 does.
    const std::pair<int, const char*> categories[] = { { 1, "feature" }, { 2, "bug" }, { 3, "other" }, { 0, "other" } };
    for (const auto& [id, category] : categories)
    {
        sent.clear();
        // The previous round leaves the dialog sending with no result to end it, so the flag is
        // reset by hand.
        dialog.sending = false;
        dialog.categoryBox.setSelectedId (id, juce::dontSendNotification);
        setMessage (dialog, "\n  Hum at 50 Hz stays  \n");
        // A stale failure message is set so the test can see that sending clears it.
        dialog.statusLabel.setText ("Could not send: no connection", juce::dontSendNotification);

        dialog.sendButton.triggerClick();
        runPendingMessages();
        ASSERT_EQ (sent.size(), 1u) << id;
        EXPECT_EQ (sent[0].first, category);
        // Leading and trailing spaces and newlines are trimmed; the inner text is kept as typed.
        EXPECT_EQ (sent[0].second, "Hum at 50 Hz stays");
        EXPECT_TRUE (dialog.sending);
        EXPECT_FALSE (dialog.sendButton.isEnabled());
        EXPECT_EQ (dialog.sendButton.getButtonText(), "Sending...");
        EXPECT_TRUE (dialog.statusLabel.getText().isEmpty());
        EXPECT_EQ (dialog.statusLabel.findColour (juce::Label::textColourId), kStatusColour);

        // While it is in flight, editing does not re-enable Send, and a second press sends nothing.
        setMessage (dialog, "more");
        EXPECT_FALSE (dialog.sendButton.isEnabled());
        // Forcing Send on again shows that the sending flag, not the button's state, blocks a
        // second request.
        dialog.sendButton.setEnabled (true);
        dialog.sendButton.triggerClick();
        runPendingMessages();
        EXPECT_EQ (sent.size(), 1u);
    }
}

TEST_F (DialogFixture, TypingAndPastingStopAt4000Characters)
{
    OnScreen screen (dialog);
    dialog.messageEditor.grabKeyboardFocus();
    // 3990 characters leave room for only 10 more.
    dialog.messageEditor.setText (juce::String::repeatedString ("a", 3990), false);
    dialog.messageEditor.moveCaretToEnd();

    // Of the 25 pasted characters only 10 fit, as the total and the ten trailing b's confirm.
    juce::SystemClipboard::copyTextToClipboard (juce::String::repeatedString ("b", 25));
    dialog.messageEditor.paste();
    EXPECT_EQ (dialog.messageEditor.getTotalNumChars(), 4000);
    EXPECT_TRUE (dialog.messageEditor.getText().endsWith ("bbbbbbbbbb"));

    dialog.messageEditor.keyPressed (juce::KeyPress ('c', 0, 'c'));
    EXPECT_EQ (dialog.messageEditor.getTotalNumChars(), 4000) << "typing stops at the limit";

    // Replacing a selection may use the room it frees; any characters are allowed.
    dialog.messageEditor.setHighlightedRegion ({ 0, 3 });
    // Selecting 3 characters frees 3 places, so the total stays at 4000 and only as much of the
    // inserted text as fits there is kept.
    dialog.messageEditor.insertTextAtCaret (juce::CharPointer_UTF8 ("\xe2\x82\xac\xf0\x9f\x8e\xb5\n<>{}"));
    EXPECT_EQ (dialog.messageEditor.getTotalNumChars(), 4000);
    EXPECT_TRUE (dialog.messageEditor.getText().startsWith (juce::CharPointer_UTF8 ("\xe2\x82\xac\xf0\x9f\x8e\xb5\n")));
}

TEST_F (EditorWithDialog, PressesOutsideTheBoxCloseItLaterAndInsideDoNot)
{
    OnScreen screen (*editor);
    auto* header = child<EditorHeader> (*editor);
    render (*header);
    screen.click (header->getFeedbackButtonArea().getCentre().toFloat());
    ASSERT_NE (dialog(), nullptr);

    screen.click ({ 300.0f, 60.0f }); // inside the box, on its title
    runPendingMessages();
    ASSERT_NE (dialog(), nullptr);

    // Each point is one pixel past an edge of the box at (237, 46, 470, 370): x 236 left of it, x
    // 707 = 237 + 470 right of it, y 45 above it, y 416 = 46 + 370 below it.
    const juce::Point<float> outside[] = { { 236.0f, 200.0f }, { 707.0f, 200.0f }, { 400.0f, 45.0f }, { 400.0f, 416.0f } };
    for (const auto p : outside)
    {
        // The previous round closed the dialog, so it is opened again first.
        if (dialog() == nullptr)
            screen.click (header->getFeedbackButtonArea().getCentre().toFloat());
        ASSERT_NE (dialog(), nullptr);
        screen.click (p);
        EXPECT_NE (dialog(), nullptr) << "not deleted from inside its own mouse handler";
        // The close takes effect only once messages run, which is why the dialog is expected gone
        // only after this.
        runPendingMessages();
        EXPECT_EQ (dialog(), nullptr) << p.toString();
    }

    // The Close button likewise, and the controls below stay untouched while it is open.
    screen.click (header->getFeedbackButtonArea().getCentre().toFloat());
    const auto learnBefore = processor.apvts.getRawParameterValue ("isLearning")->load();
    screen.click ({ 377.0f, 360.0f }); // over the learn button, but inside the dialog's box
    // The press must not reach the learn button under the dialog, so the parameter is unchanged.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("isLearning")->load(), learnBefore);
    screen.click (dialog()->closeButton.getBounds().getCentre().toFloat());
    runPendingMessages();
    EXPECT_EQ (dialog(), nullptr);
}

TEST_F (EditorWithDialog, AResultShowsItsTextColourAndSendState)
{
    auto* d = open();
    ASSERT_NE (d, nullptr);

    struct Case
    {
        FeedbackResult result;
        const char* status;
        bool textKept;
    };
    // Each failure code has its own status text; an empty code gives the generic unknown-error
    // text.
    const Case cases[] = {
        { { true, "stored" }, "Feedback sent. Thank you!", false },
        { { false, "network_unreachable" }, "Could not send: no connection", true },
        { { false, "bad_signature" }, "Could not send: verification failed", true },
        { { false, "bad_response" }, "Could not send: bad server reply", true },
        { { false, "db_error" }, "Could not send: server error", true },
        { { false, "rate_limited" }, "Could not send: rate limited, try later", true },
        { { false, "http_502" }, "Could not send: server error (HTTP 502)", true },
        { { false, "" }, "Could not send: unknown error", true },
    };
    for (const auto& c : cases)
    {
        setMessage (*d, "Clicks after bypass");
        // Puts the dialog in the state a pressed Send leaves it in, without starting a request.
        d->sending = true;
        d->sendButton.setButtonText ("Sending...");
        // The result is handed to the editor, which updates the open dialog.
        editor->showFeedbackResult (c.result);

        EXPECT_FALSE (d->sending);
        EXPECT_EQ (d->sendButton.getButtonText(), "Send");
        EXPECT_EQ (d->statusLabel.getText(), c.status);
        EXPECT_EQ (d->statusLabel.findColour (juce::Label::textColourId), c.result.ok ? kStatusColour : kErrorColour);
        // Success clears the message; a failure keeps it, and Send comes back enabled only when
        // that kept text is not blank.
        EXPECT_EQ (d->messageEditor.getText().isNotEmpty(), c.textKept) << c.status;
        EXPECT_EQ (d->sendButton.isEnabled(), c.textKept) << "a failure can be sent again";
    }

    // A failure with a blank message leaves Send disabled.
    setMessage (*d, "  ");
    editor->showFeedbackResult ({ false, "db_error" });
    EXPECT_FALSE (d->sendButton.isEnabled());
}

TEST_F (EditorWithDialog, ThisBuildWithoutAServiceSaysNoConnection)
{
    ASSERT_FALSE (editor->feedbackService.isConfigured()) << "the test build is configured without a service";
    auto* d = open();
    ASSERT_NE (d, nullptr);
    send (*d, "Where is the manual?");
    // The failure may arrive on a later pass of the loop, so messages run until the dialog leaves
    // its sending state; the assertion fails if that is reported as never reached.
    ASSERT_TRUE (runMessagesUntil ([&] { return ! d->sending; }));
    EXPECT_EQ (d->statusLabel.getText(), "Could not send: no connection");
    EXPECT_EQ (requests->getNumRunning(), 0) << "the client was deleted after its result";
}

TEST_F (EditorWithDialog, AResultForAClosedDialogIsDropped)
{
    auto* first = open();
    ASSERT_NE (first, nullptr);
    send (*first, "first");
    // send left exactly one request registered and not yet finished.
    ASSERT_EQ (requests->getNumRunning(), 1);
    editor->closeOverlay(); // closed while its request runs

    auto* second = open(); // and a new one opened before the result arrives
    ASSERT_NE (second, nullptr);
    // Waits for the first request to finish, so its result has had every chance to reach the new
    // dialog.
    ASSERT_TRUE (runMessagesUntil ([&] { return requests->getNumRunning() == 0; }));
    EXPECT_TRUE (second->statusLabel.getText().isEmpty()) << "the old request's result is not shown in the new dialog";
    EXPECT_FALSE (second->sending);
}

TEST_F (EditorWithDialog, ClosingTheEditorDuringARequestIsSafe)
{
    auto* d = open();
    ASSERT_NE (d, nullptr);
    send (*d, "bye");
    // Editor and dialog are destroyed while the request is still registered; the test passes if
    // the request still finishes and the registry empties without a crash.
    editor.reset();
    ASSERT_TRUE (runMessagesUntil ([&] { return requests->getNumRunning() == 0; }));
}
