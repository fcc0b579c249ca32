/*
 * Tests the plugin editor window as a whole. The checks cover its fixed 945x462 layout and child
 * stacking order, its rendered colours, and how refresh copies engine learn state into the display
 * data and lowers the isLearning switch. They also cover how clicks dim or restore the controls,
 * the single feedback overlay, and creating and destroying editors while an audio thread keeps
 * processing. EditorFixture owns a bare processor and its editor. Tests that need a prepared
 * processor and real processBlock calls use ProcessorHarness instead.
 */
#include "support/ProcessorHarness.h"
#include "ui/AnimationClock.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ui_test;

namespace
{
struct EditorFixture : ::testing::Test
{
    PluginProcessor processor;
    // Declared after processor, so the editor is built after it and destroyed before it.
    std::unique_ptr<PluginEditor> editor = std::make_unique<PluginEditor> (processor);

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    // Sets the left engine's learning flag directly, as the audio side would, without going
    // through any parameter.
    void setLearning (bool on) { processor.getLeftEngine().learning = on; }
};

// A null child gives an empty rectangle, so a missing component fails the comparison instead of
// crashing.
juce::Rectangle<int> boundsOf (juce::Component* c) { return c != nullptr ? c->getBounds() : juce::Rectangle<int>(); }
} // namespace

TEST_F (EditorFixture, ChildrenSitWhereTheLayoutPutsThemInStackingOrder)
{
    EXPECT_EQ (editor->getWidth(), 945);
    EXPECT_EQ (editor->getHeight(), 462);
    EXPECT_FALSE (editor->isResizable());

    const juce::Rectangle<int> whole (0, 0, 945, 462);
    EXPECT_EQ (boundsOf (child<EditorBackground> (*editor)), whole);
    EXPECT_EQ (boundsOf (child<PostSpectrum> (*editor)), whole);
    EXPECT_EQ (boundsOf (child<AnalyzerScale> (*editor)), whole);
    EXPECT_EQ (boundsOf (child<EqCurve> (*editor)), whole);
    // The header takes the top 55 px strip, and the bottom panel holds the learn, monitor, switch
    // and knob controls.
    EXPECT_EQ (boundsOf (child<EditorHeader> (*editor)), juce::Rectangle<int> (0, 0, 945, 55));
    EXPECT_EQ (boundsOf (child<BottomPanel> (*editor)), juce::Rectangle<int> (314, 317, 317, 122));
    EXPECT_EQ (boundsOf (child<LearnButton> (*editor)), juce::Rectangle<int> (335, 342, 84, 36));
    EXPECT_EQ (boundsOf (child<NoiseMonitorButton> (*editor)), juce::Rectangle<int> (346, 385, 63, 20));
    EXPECT_EQ (boundsOf (child<ParameterSwitchButton> (*editor, 0)), juce::Rectangle<int> (323, 410, 63, 20));
    EXPECT_EQ (boundsOf (child<ParameterSwitchButton> (*editor, 1)), juce::Rectangle<int> (390, 410, 41, 20));
    EXPECT_EQ (child<ParameterSwitchButton> (*editor, 0)->getTitle(), "FULL BAND");
    EXPECT_EQ (child<ParameterSwitchButton> (*editor, 1)->getTitle(), "TRACK");
    EXPECT_EQ (boundsOf (child<ReductionKnob> (*editor, 0)), juce::Rectangle<int> (433, 334, 84, 105));
    EXPECT_EQ (boundsOf (child<ReductionKnob> (*editor, 1)), juce::Rectangle<int> (528, 334, 84, 105));
    EXPECT_EQ (child<ReductionKnob> (*editor, 0)->getTitle(), "NOISE");
    EXPECT_EQ (child<ReductionKnob> (*editor, 1)->getTitle(), "RESONANCE");

    // Bottom to top.
    const std::vector<juce::Component*> expected { child<EditorBackground> (*editor), child<PostSpectrum> (*editor),
                                                   child<AnalyzerScale> (*editor), child<EqCurve> (*editor),
                                                   child<BottomPanel> (*editor), child<EditorHeader> (*editor),
                                                   child<LearnButton> (*editor), child<NoiseMonitorButton> (*editor),
                                                   child<ParameterSwitchButton> (*editor, 0), child<ParameterSwitchButton> (*editor, 1),
                                                   child<ReductionKnob> (*editor, 0),
                                                   child<ReductionKnob> (*editor, 1) };
    // The count is checked first so the index loop below stays within the child list.
    ASSERT_EQ (editor->getNumChildComponents(), (int) expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (editor->getChildComponent (i), expected[(size_t) i]) << i;
}

TEST_F (EditorFixture, RendersTheDarkDisplayAndTheBottomPlate)
{
    const auto image = render (*editor);
    // The display's near-black ground, darker still under the shaded edges.
    EXPECT_LT (distance (image.getPixelAt (943, 460), juce::Colour (0xff000000)), 12);
    EXPECT_LT (distance (image.getPixelAt (470, 260), juce::Colour (0xff020508)), 12);
    // The plate is lighter and bluer than the display beside it.
    const auto plate = image.getPixelAt (320, 430), beside = image.getPixelAt (300, 430);
    // Pixel x = 320 is inside the panel, which starts at 314. Pixel x = 300 is on the display just
    // left of it.
    EXPECT_GT (plate.getBlue(), beside.getBlue() + 10);
}

TEST_F (EditorFixture, TheTickCopiesTheLearnStateAndLowersTheSwitchOnceWhenAPassEnds)
{
    GestureCounter learn (parameter ("isLearning"));
    parameter ("isLearning").setValueNotifyingHost (1.0f);
    // The baseline is taken after the switch is raised, so only changes made by refresh are
    // counted below.
    const auto changesBefore = learn.changes;

    setLearning (true);
    processor.getLeftEngine().learnProgress = 0.25f;
    // refresh copies the engine's learning flag and progress into the display data.
    editor->refresh();
    EXPECT_TRUE (editor->getDisplayData().learningActive);
    EXPECT_FLOAT_EQ (editor->getDisplayData().learnProgress, 0.25f);

    // The pass ends with a profile ready. The next refresh lowers the switch with one change
    // inside one gesture, and sets profileValid.
    setLearning (false);
    processor.getLeftEngine().profileReady = true;
    editor->refresh();
    EXPECT_LT (parameter ("isLearning").getValue(), 0.5f);
    EXPECT_TRUE (editor->getDisplayData().profileValid);
    EXPECT_EQ (learn.changes - changesBefore, 1);
    EXPECT_EQ (learn.begun, 1);
    EXPECT_EQ (learn.ended, 1);

    // More refreshes with the same state must not lower the switch again.
    editor->refresh();
    editor->refresh();
    EXPECT_EQ (learn.changes - changesBefore, 1) << "exactly once";
}

TEST_F (EditorFixture, APassThatStartsAndEndsBetweenTwoTicksIsNotResetByTheEditor)
{
    parameter ("isLearning").setValueNotifyingHost (1.0f);
    // This tick sees learning as false.
    editor->refresh(); // not learning at this tick
    setLearning (true);
    setLearning (false); // ...and the pass has come and gone before the next
    editor->refresh();
    // The switch stays up, because refresh never saw learning as true. Only a seen true-to-false
    // change makes the editor lower it.
    EXPECT_GT (parameter ("isLearning").getValue(), 0.5f);
}

TEST_F (EditorFixture, TheLearnClickSetsTheSwitchAndStartsAPass)
{
    ProcessorHarness harness;
    // The processor is prepared so processBlock can run and pass the switch on to the engine.
    harness.prepare (48000.0, 512);
    PluginEditor ownEditor (*harness);
    OnScreen screen (ownEditor);
    GestureCounter learn (*harness->apvts.getParameter ("isLearning"));

    // (377, 360) lies inside the learn button's bounds of 335 to 419 by 342 to 378.
    screen.click ({ 377.0f, 360.0f }); // the learn button
    EXPECT_GT (harness.get ("isLearning"), 0.5f);
    EXPECT_EQ (learn.begun, 1);
    EXPECT_EQ (learn.ended, 1);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    // One processed block carries the raised switch through to the left engine's learning flag.
    harness.processBlock (block);
    EXPECT_TRUE (harness->getLeftEngine().learning.load()) << "the request reached the audio side";

    // Clicking while learning raises the switch again inside a new gesture, so begun becomes 2.
    screen.click ({ 377.0f, 360.0f }); // again while learning: the request is raised again
    EXPECT_GT (harness.get ("isLearning"), 0.5f);
    EXPECT_EQ (learn.begun, 2);
}

TEST_F (EditorFixture, ClicksOnTheEmptyDisplayDimTheControlsAndAnyControlPressRestoresThem)
{
    OnScreen screen (*editor);
    auto* panel = child<BottomPanel> (*editor);
    auto* monitor = child<NoiseMonitorButton> (*editor);

    // (150, 200) is on the display, outside every control, so the click dims the controls.
    screen.click ({ 150.0f, 200.0f });
    EXPECT_TRUE (editor->areControlsDimmed());
    // The panel and knobs drop to half alpha, while the header keeps full opacity.
    EXPECT_NEAR (panel->getAlpha(), 0.5f, 0.01f);
    EXPECT_NEAR (child<ReductionKnob> (*editor, 1)->getAlpha(), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (child<EditorHeader> (*editor)->getAlpha(), 1.0f);

    // The header takes no click outside its button, so this counts as an empty-area click and
    // toggles the dimming off.
    screen.click ({ 100.0f, 20.0f }); // the header outside its button lets the click through
    EXPECT_FALSE (editor->areControlsDimmed());

    // (320, 325) is inside the panel's bounds, but the panel does not take it, so the dimming
    // toggles back on.
    screen.click ({ 320.0f, 325.0f }); // the plate's empty corner takes no clicks either
    EXPECT_TRUE (editor->areControlsDimmed());

    // (377, 395) is inside the noise monitor button. The press toggles it on and also restores
    // full opacity.
    screen.click ({ 377.0f, 395.0f }); // the DELTA button: its own action, and full opacity again
    EXPECT_FALSE (editor->areControlsDimmed());
    EXPECT_TRUE (monitor->getState());
    // The monitor toggle reaches both the left and right engines.
    EXPECT_TRUE (processor.getLeftEngine().noiseMonitor.load());
    EXPECT_TRUE (processor.getRightEngine().noiseMonitor.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
}

TEST_F (EditorFixture, DeltaStartsInTheStateTheEnginesAreIn)
{
    processor.getLeftEngine().noiseMonitor = true;
    processor.getRightEngine().noiseMonitor = true;
    // A second editor on the same processor reads the engines' monitor state when it is built.
    PluginEditor second (processor);
    EXPECT_TRUE (child<NoiseMonitorButton> (second)->getState());
    second.refresh();
    EXPECT_TRUE (second.getDisplayData().monitorActive);
}

TEST_F (EditorFixture, OneDialogAtATimeOverTheWholeWindow)
{
    OnScreen screen (*editor);
    auto* header = child<EditorHeader> (*editor);
    // The header is painted first, so its feedback button area exists before it is used.
    render (*header);
    const auto button = header->getFeedbackButtonArea().getCentre().toFloat();

    screen.click (button);
    auto* first = dynamic_cast<FeedbackDialog*> (editor->getOverlay());
    ASSERT_NE (first, nullptr);
    // The dialog now covers this spot, so the click goes to the dialog and does not open a second
    // one.
    screen.click (button); // lands on the dialog's box edge area: no second dialog either way
    EXPECT_EQ (editor->getOverlay(), first);
    // The overlay fills the whole editor and is the topmost child.
    EXPECT_EQ (first->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->getChildComponent (editor->getNumChildComponents() - 1), first);

    // Closing clears the overlay pointer, and the button can open a new dialog.
    editor->closeOverlay();
    EXPECT_EQ (editor->getOverlay(), nullptr);
    screen.click (button);
    EXPECT_NE (dynamic_cast<FeedbackDialog*> (editor->getOverlay()), nullptr) << "closed, it can be opened again";
}

// Editors come and go while the audio thread runs; the AddressSanitizer build checks nothing leaks.
TEST (EditorLifetime, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    ProcessorHarness harness;
    harness.prepare (48000.0, 256);
    std::atomic<bool> stop { false };
    // The audio thread keeps feeding noise within ±0.05 until stop is set, while the main thread
    // builds and destroys editors.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::Random random (3);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    block.setSample (ch, i, 0.1f * (random.nextFloat() - 0.5f));
            harness.processBlock (block);
        }
    });

    // Eight rounds of building an editor, running five refresh-and-render ticks, and destroying
    // it, all while blocks keep processing.
    for (int round = 0; round < 8; ++round)
    {
        auto editor = std::make_unique<PluginEditor> (*harness);
        for (int tick = 0; tick < 5; ++tick)
        {
            editor->refresh();
            render (*editor);
        }
        editor.reset();
    }
    stop = true;
    audio.join();
    // The test passes if nothing crashes or hangs, and the sanitizer build reports no error.
    SUCCEED();
}
