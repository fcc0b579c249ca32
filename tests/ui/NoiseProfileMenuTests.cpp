/*
 * Exercises the editor's noise-profile menu and the notices it raises: which items are enabled and
 * why, saving a held profile and loading it into a second window, refusing a bad file or an
 * unwritable path without changing the processor, and holding a notice back while the feedback
 * dialog is open. The fixture builds an editor over a processor prepared at 48 kHz with 512-sample
 * blocks and calls saveTo and loadFrom directly in place of file choosers. The learn button's
 * split between learning and opening the menu is checked on its own.
 */
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"
#include "support/ProfileFixtures.h"
#include "ui/AnimationClock.h"
#include "ui/NoticeDialog.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui_test;

namespace
{
struct MenuItem
{
    juce::String text, reason;
    bool enabled;
};

// A disabled item's reason is read from the item's shortcut-key text, where the built menu carries
// it.
std::vector<MenuItem> itemsOf (juce::PopupMenu menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().text, it.getItem().shortcutKeyDescription, it.getItem().isEnabled });
    return items;
}

// The window over a prepared stereo processor; the file choosers are left out: their results are
// handed to the menu directly.
struct ProfileMenuFixture : ::testing::Test
{
    // The constructor body runs after every member is built, so the processor is prepared once the
    // editor already exists.
    ProfileMenuFixture() { harness.prepare (48000.0, 512); }

    // One block of 512 silent samples, matching the prepared block size, so the processor runs
    // once after a change.
    void playABlock() { harness.runSame (std::vector<float> (512, 0.0f), 512); }
    NoticeDialog* notice() { return dynamic_cast<NoticeDialog*> (editor->getOverlay()); }

    ProcessorHarness harness;
    // Declared after harness, which it is built from, so it is destroyed first; menu refers into
    // it.
    std::unique_ptr<PluginEditor> editor = std::make_unique<PluginEditor> (*harness);
    NoiseProfileMenu& menu = editor->getNoiseProfileMenu();
    profileFixtures::TemporaryFolder folder;
};
} // namespace

TEST_F (ProfileMenuFixture, SavingIsGreyedWithItsReasonUntilAProfileIsHeld)
{
    auto items = itemsOf (menu.build());
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "Save Noise Profile...");
    EXPECT_FALSE (items[0].enabled);
    EXPECT_EQ (items[0].reason, NoiseProfileMenu::kNothingToSave);
    EXPECT_EQ (items[1].text, "Load Noise Profile...");
    EXPECT_TRUE (items[1].enabled);

    harness->useNoiseProfile (profileFixtures::profile (2));
    items = itemsOf (menu.build());
    EXPECT_TRUE (items[0].enabled);
    EXPECT_TRUE (items[0].reason.isEmpty());

    // A learn pass under way holds no profile to save yet.
    harness.set ("isLearning", 1.0f);
    playABlock();
    EXPECT_FALSE (itemsOf (menu.build())[0].enabled);
}

TEST_F (ProfileMenuFixture, SavedThroughTheMenuAndLoadedBackInAnotherWindow)
{
    harness->useNoiseProfile (profileFixtures::profile (2, 48000.0, "studio B"));
    playABlock();

    // A name typed without the extension gets it.
    ASSERT_TRUE (menu.saveTo (folder / "studio B"));
    const auto file = folder / "studio B.zd9noise";
    ASSERT_TRUE (file.existsAsFile());
    // A successful save raises no notice.
    EXPECT_EQ (notice(), nullptr);

    // A second processor and editor, prepared the same way, show that the file carries the profile
    // across windows.
    ProcessorHarness other;
    other.prepare (48000.0, 512);
    PluginEditor otherEditor (*other);
    ASSERT_TRUE (otherEditor.getNoiseProfileMenu().loadFrom (file));
    other.runSame (std::vector<float> (512, 0.0f), 512);
    EXPECT_EQ (other->getRightEngine().currentProfile().values, profileFixtures::channel (12).values);
    EXPECT_EQ (other->getNoiseProfile().note, "studio B");
    EXPECT_EQ (otherEditor.getOverlay(), nullptr);

    // The button flashes as at the end of a learn pass, at the first paint that sees the profile.
    AnimationClock::freezeAt (70000);
    otherEditor.refresh();
    auto* button = child<LearnButton> (otherEditor);
    render (*button);
    EXPECT_GT (button->getFlashLevel(), 0.9f);
    // Set back to 0 so later tests do not run at this frozen time.
    AnimationClock::freezeAt (0);
}

TEST_F (ProfileMenuFixture, AFileThatIsRefusedIsNamedInANoticeAndChangesNothing)
{
    harness->useNoiseProfile (profileFixtures::profile (2, 48000.0, "kept"));
    playABlock();
    const auto bad = folder / "tape hiss.zd9noise";
    // Only the sample rate is unusable here, which the notice text checked below names.
    bad.replaceWithText ("<ZD9NoiseProfile formatVersion=\"1\" frameSize=\"2048\" sampleRate=\"nan\"/>");

    EXPECT_FALSE (menu.loadFrom (bad));
    ASSERT_NE (notice(), nullptr);
    EXPECT_TRUE (notice()->getMessage().contains (bad.getFullPathName())) << notice()->getMessage();
    EXPECT_TRUE (notice()->getMessage().contains ("no usable sample rate")) << notice()->getMessage();
    EXPECT_EQ (notice()->getTitle(), "The noise profile was not loaded");
    // A block is run so any change the refused load made would show; the note and the left channel
    // are still the held ones.
    playABlock();
    EXPECT_EQ (harness->getNoiseProfile().note, "kept");
    EXPECT_EQ (harness->getLeftEngine().currentProfile().values, profileFixtures::channel (11).values);

    // A save that cannot be written says so too, and the newer notice replaces the older.
    EXPECT_FALSE (menu.saveTo ((folder / "no such folder").getChildFile ("a.zd9noise")));
    ASSERT_NE (notice(), nullptr);
    EXPECT_EQ (notice()->getTitle(), "The noise profile was not saved");
    EXPECT_TRUE (notice()->getMessage().contains ("its folder does not exist")) << notice()->getMessage();
    // OK is pressed by calling its handler; the overlay goes only once messages run.
    notice()->okButton.onClick();
    EXPECT_TRUE (runMessagesUntil ([this] { return editor->getOverlay() == nullptr; }));
}

// A notice never throws away the feedback dialog and what is typed in it: it waits its turn.
TEST_F (ProfileMenuFixture, ANoticeWaitsForTheFeedbackDialogToClose)
{
    child<EditorHeader> (*editor)->onFeedbackClick();
    ASSERT_NE (dynamic_cast<FeedbackDialog*> (editor->getOverlay()), nullptr);
    // A missing file fails while the feedback dialog is open; its notice must not replace the
    // dialog.
    EXPECT_FALSE (menu.loadFrom (folder / "missing.zd9noise"));
    EXPECT_NE (dynamic_cast<FeedbackDialog*> (editor->getOverlay()), nullptr);
    // Closing the dialog brings up the waiting notice.
    editor->closeOverlay();
    ASSERT_NE (notice(), nullptr);
    EXPECT_TRUE (notice()->getMessage().contains ("does not exist"));
}

// Right-click anywhere, or a click on the corner arrow, opens the menu; any other press learns.
TEST (LearnButtonMenu, RightClickOrTheCornerArrowOpensTheMenuAndOtherPressesLearn)
{
    EditorDisplayData data;
    LearnButton button (&data);
    button.setSize (84, 36);
    int clicks = 0, menus = 0;
    button.onClick = [&] { ++clicks; };
    button.onMenu = [&] { ++menus; };

    // Delivers a press straight to mouseDown at the given position with the given buttons, without
    // a window.
    const auto press = [&] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        button.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                            juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &button, &button,
                                            juce::Time(), p, juce::Time(), 1, false));
    };
    const auto arrow = button.getMenuArrowArea().toFloat().getCentre();
    // A left press on the letters learns; a left press on the corner arrow and a right press
    // anywhere open the menu, giving one click and two menus.
    press ({ 40.0f, 18.0f }, juce::ModifierKeys::leftButtonModifier);
    press (arrow, juce::ModifierKeys::leftButtonModifier);
    press ({ 40.0f, 18.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (menus, 2);
    // The arrow sits in the bottom-right corner, (84, 36) being the button's full size.
    EXPECT_TRUE (button.getMenuArrowArea().getBottomRight() == juce::Point<int> (84, 36));
    EXPECT_FALSE (button.getMenuArrowArea().contains (juce::Point<int> (60, 18))) << "the letters stay the learn button's";

    // A button given no menu learns on every press.
    button.onMenu = nullptr;
    // With no menu both presses count as clicks, taking the total from 1 to 3.
    press ({ 40.0f, 18.0f }, juce::ModifierKeys::rightButtonModifier);
    press (arrow, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (clicks, 3);
}
