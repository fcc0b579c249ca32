/*
 * Renders the learn button, the noise-monitor button, the two parameter switches and the editor
 * header off-screen. The tests check their colours, animation levels, click callbacks, host
 * gestures, hit areas and accessibility state. FrozenClock pins AnimationClock so the timed looks
 * come out the same every run. meanOfRow averages a strip of the middle row so colour checks can
 * use loose thresholds instead of exact pixels.
 */
#include "plugin/PluginProcessor.h"
#include "ui/AnimationClock.h"
#include "ui/EditorHeader.h"
#include "ui/LearnButton.h"
#include "ui/NoiseMonitorButton.h"
#include "ui/ParameterSwitchButton.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui_test;

namespace
{
// Holds AnimationClock at a fixed time for one scope. The constructor freezes it at ms, at() moves
// the frozen time, and the destructor sets it back to 0.
struct FrozenClock
{
    explicit FrozenClock (juce::uint32 ms) { AnimationClock::freezeAt (ms); }
    ~FrozenClock() { AnimationClock::freezeAt (0); }
    void at (juce::uint32 ms) { AnimationClock::freezeAt (ms); }
};

// The mean colour of a horizontal run of pixels in the middle row of an image.
juce::Colour meanOfRow (const juce::Image& image, int x0, int x1)
{
    int r = 0, g = 0, b = 0;
    // Only the middle row is read, and the mean over x0..x1 is taken per channel.
    const auto y = image.getHeight() / 2;
    for (int x = x0; x < x1; ++x)
    {
        const auto c = image.getPixelAt (x, y);
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
    }
    // x1 must be greater than x0, or this divides by zero. Integer division truncates each channel
    // mean.
    const auto n = x1 - x0;
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}
} // namespace

// The four looks: idle, learning at 50 %, just finished (the flash) and settled.
TEST (LearnButton, ShowsIdleLearningFlashAndSettledStates)
{
    // The later clock.at calls are offsets from this frozen instant.
    FrozenClock clock (100000);
    EditorDisplayData data;
    LearnButton button (&data);
    button.setSize (84, 36);

    const auto idle = renderOver (button);
    // The idle colour at the right, compared with the settled face at the end of the test.
    const auto idleRight = meanOfRow (idle, 60, 78);

    data.learningActive = true;
    data.learnProgress = 0.5f;
    const auto learning = renderOver (button);
    // At progress 0.5 the front is near x = 42 of 84. Pixels 6 to 20 are behind it and pixels 70
    // to 80 are ahead of it.
    const auto sweepLeft = meanOfRow (learning, 6, 20), sweepRight = meanOfRow (learning, 70, 80);
    EXPECT_GT (sweepLeft.getBlue(), 100) << "the sweep fills the first half in blue";
    EXPECT_GT (sweepLeft.getBlue(), sweepLeft.getRed() + 60);
    EXPECT_GT (sweepLeft.getBlue(), sweepRight.getBlue() + 40) << "and fades out ahead of the progress front";

    // The pass ends with a profile: a white flash that dies away over 350 ms.
    data.learningActive = false;
    data.profileValid = true;
    // 10 ms after the pass ends with a valid profile, the flash level should be above 0.9.
    clock.at (100010);
    const auto flash = renderOver (button);
    EXPECT_GT (button.getFlashLevel(), 0.9f);
    EXPECT_GT (meanOfRow (flash, 4, 12).getBrightness(), 0.8f) << "the flash is brightest at the left edge";

    // 370 ms after the end is past the 350 ms flash, so the flash is 0 while the done level is
    // still below 1.
    clock.at (100010 + 360);
    render (button);
    EXPECT_EQ (button.getFlashLevel(), 0.0f);
    EXPECT_LT (button.getDoneLevel(), 1.0f);

    // Settled: m has reached 1 after 600 ms and the sweep is cyan-green.
    clock.at (100010 + 700);
    const auto settled = renderOver (button);
    // By 710 ms after the end, the done level has reached 1.
    EXPECT_EQ (button.getDoneLevel(), 1.0f);
    const auto face = meanOfRow (settled, 20, 64);
    EXPECT_GT (face.getGreen(), face.getRed() + 20);
    EXPECT_GT (face.getBlue(), 60);
    // The settled face must differ from the idle right-hand colour by more than 60.
    EXPECT_GT (distance (face, idleRight), 60);
}

TEST (LearnButton, APassEndingWithoutAProfileGivesNoFlash)
{
    FrozenClock clock (5000);
    EditorDisplayData data;
    LearnButton button (&data);
    button.setSize (84, 36);

    data.learningActive = true;
    data.learnProgress = 0.0f;
    const auto atStart = renderOver (button);
    // At progress 0 the left strip stays dark, so no sweep is drawn.
    EXPECT_LT (meanOfRow (atStart, 6, 20).getBlue(), 60) << "progress 0 shows no sweep";

    data.learningActive = false;
    // The pass ends with profileValid still false, so neither the flash nor the done animation
    // starts.
    clock.at (5100);
    render (button);
    EXPECT_EQ (button.getFlashLevel(), 0.0f);
    EXPECT_EQ (button.getDoneLevel(), 0.0f);
}

TEST (LearnButton, AProfileThatAlreadyExistsShowsSettledAtOnce)
{
    FrozenClock clock (5000);
    EditorDisplayData data;
    // profileValid is set before the button is built, so the button starts settled with no flash.
    data.profileValid = true;
    LearnButton button (&data);
    button.setSize (84, 36);
    render (button);
    EXPECT_EQ (button.getDoneLevel(), 1.0f);
    EXPECT_EQ (button.getFlashLevel(), 0.0f);
}

TEST (LearnButton, EveryPressCallsOnClick)
{
    EditorDisplayData data;
    LearnButton button (&data);
    button.setSize (84, 36);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    OnScreen screen (button);
    screen.click ({ 40.0f, 18.0f });
    data.learningActive = true;
    // The second click happens while learning is active and still counts, so a press during a pass
    // is not ignored.
    screen.click ({ 40.0f, 18.0f });
    EXPECT_EQ (clicks, 2);
}

TEST (NoiseMonitorButton, EachPressFlipsItAndReportsOnce)
{
    NoiseMonitorButton button;
    button.setSize (63, 23);
    std::vector<bool> reported;
    button.onToggle = [&] (bool on) { reported.push_back (on); };

    // Pixel (4, 11) sits on the face near the left edge. It is used to compare the off and on
    // colours.
    const auto off = renderOver (button).getPixelAt (4, 11);
    OnScreen screen (button);
    screen.click ({ 30.0f, 11.0f });
    const auto on = renderOver (button).getPixelAt (4, 11);
    screen.click ({ 30.0f, 11.0f });

    // Each click reports the new state exactly once, in order: on, then off.
    EXPECT_EQ (reported, (std::vector<bool> { true, false }));
    EXPECT_LT (distance (off, juce::Colour (0xff0e1622)), 12);
    EXPECT_GT (on.getRed(), on.getBlue()) << "on: the warm face";

    // setState changes the shown and accessible state without calling onToggle.
    button.setState (true);
    EXPECT_EQ (reported.size(), 2u) << "showing a state reports nothing";
    EXPECT_TRUE (button.getAccessibilityHandler()->getCurrentState().isChecked());
}

// FULL BAND and TRACK are their parameters' switches: a press is one host gesture, and the button
// follows the parameter however it changes.
TEST (ParameterSwitchButton, EachPressIsOneGestureAndItFollowsTheHost)
{
    // Counts begin and end gesture notifications on the parameter and ignores value changes.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    };

    // Both switches go through the same checks. SCOPED_TRACE adds the label to any failure
    // message.
    for (const auto& [index, label] : { std::pair { zd9::pFullBand, "FULL BAND" }, std::pair { zd9::pTrackNoise, "TRACK" } })
    {
        SCOPED_TRACE (label);
        // Each switch gets a new processor, so its parameter starts at its default, which the next
        // checks expect to be off.
        PluginProcessor processor;
        auto* parameter = processor.apvts.getParameter (zd9::paramId (index));
        ASSERT_NE (parameter, nullptr);
        Gestures gestures;
        parameter->addListener (&gestures);

        ParameterSwitchButton button (processor.apvts, index, label, "what it does");
        button.setSize (63, 20);
        EXPECT_FALSE (button.getState());
        const auto off = renderOver (button).getPixelAt (4, 10);

        OnScreen screen (button);
        screen.click ({ 30.0f, 10.0f });
        // One click sets the normalised value to 1 inside exactly one begin/end gesture pair.
        EXPECT_EQ (parameter->getValue(), 1.0f);
        EXPECT_TRUE (button.getState());
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        const auto on = renderOver (button).getPixelAt (4, 10);
        EXPECT_LT (distance (off, juce::Colour (0xff0e1622)), 12);
        EXPECT_GT (on.getRed(), on.getBlue()) << "on: the warm face";
        EXPECT_TRUE (button.getAccessibilityHandler()->getCurrentState().isChecked());
        EXPECT_EQ (button.getAccessibilityHandler()->getTitle(), label);

        // The button follows a value change made outside it.
        parameter->setValueNotifyingHost (0.0f); // the host, or automation
        EXPECT_FALSE (button.getState());
        EXPECT_FALSE (button.getAccessibilityHandler()->getCurrentState().isChecked());

        // The accessibility toggle acts like a press and opens a second gesture.
        button.getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::toggle);
        EXPECT_EQ (parameter->getValue(), 1.0f);
        EXPECT_EQ (gestures.begun, 2);
        parameter->removeListener (&gestures);
    }
}

TEST (Header, TakesClicksOnlyOnItsButtonAndShowsThePress)
{
    EditorHeader header;
    header.setSize (945, 55);
    // hitTest is false before the first paint, because the button's area only exists once the
    // header has been painted.
    EXPECT_FALSE (header.hitTest (470, 20)) << "before the first paint the header takes no clicks";

    const auto image = renderOver (header);
    const auto area = header.getFeedbackButtonArea();
    EXPECT_EQ (area.getY(), 9);
    EXPECT_EQ (area.getWidth(), 16);
    // Only the button's area takes clicks. Points elsewhere, even on the same row, fall through.
    EXPECT_TRUE (header.hitTest (area.getCentreX(), area.getCentreY()));
    EXPECT_FALSE (header.hitTest (100, 20));
    EXPECT_FALSE (header.hitTest (area.getX() - 30, area.getCentreY()));

    // The title is centred as one line with the "?" button after it, in the top strip.
    int left = 945, right = 0, top = 55, bottom = 0;
    // Scans everything left of the button, minus a 2 px gap, for pixels with red above 120. Their
    // bounding box gives the title's extent.
    for (int y = 0; y < 55; ++y)
        for (int x = 0; x < area.getX() - 2; ++x)
            if (image.getPixelAt (x, y).getRed() > 120)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    // The title's horizontal centre must be within 4 px of 472.
    EXPECT_NEAR ((left + right) / 2, 945 / 2, 4) << "the title is centred";
    EXPECT_GT (area.getX(), right) << "and the button follows it";
    EXPECT_GE (top, 3);
    EXPECT_LE (bottom, 31);

    int clicks = 0;
    header.onFeedbackClick = [&] { ++clicks; };
    OnScreen screen (header);
    const auto centre = area.getCentre().toFloat();
    screen.move (centre);
    EXPECT_TRUE (header.isHovering());
    // onFeedbackClick fires on mouse down, so clicks is already 1 before the mouse is released.
    screen.down (centre);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (header.isPressed());
    screen.up (centre);
    EXPECT_FALSE (header.isPressed());
    // After release the pressed look goes away, but the hover stays because the pointer is still
    // over the button.
    EXPECT_TRUE (header.isHovering());
}
